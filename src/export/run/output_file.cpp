// --output PATH: the file opened where PATH leads, straight or as a new file
// that takes its place once complete, and the replacement put in place.
#include "export/run/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/out_of_memory.h"
#include "common/output.h"
#include "common/path.h"
#include "export/text/messages.h"

namespace rpcsight {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int MAX_LINKS = 40;
// Names tried for the new file before giving up: each is taken only if no
// other file has it.
constexpr int NAME_TRIES = 100;
// The new file's name is the old one's with a dot before and seven
// characters after; a longer name would pass the file system's limit.
constexpr std::size_t BASE_KEPT = 200;

// Follows `path` while it names a symbolic link, to the file the chain ends
// at or to where nothing is yet; a relative link is read in the link's own
// folder, as the kernel reads it.
bool follow_links(std::string& path, int& error) {
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      error = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == MAX_LINKS) {
      error = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string_view link(target, static_cast<std::size_t>(n));
    if (link.front() == '/') {
      path = link;
    } else {
      path = split_path(path).folder;
      path += '/';
      path += link;
    }
  }
}

// ".NAME.XXXXXX", hidden from the collectors that read only "*.prom".
std::string temporary_name(const std::string& base) {
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness yet, early at boot: the clock and the process tell
    // runs apart well enough, and a taken name is only tried again.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix =
        static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005UL + 1442695040888963407UL;
    }
  }
  std::string name = "." + base.substr(0, BASE_KEPT) + ".";
  for (const unsigned char byte : bytes) name += LETTERS[byte % (sizeof LETTERS - 1)];
  return name;
}

// The file systems that cannot make a file without a name say so thus.
bool refuses_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary();
  }
}

std::string output_file::failure(int error) const {
  return cannot_write_message(path_, std::strerror(error));
}

bool output_file::link_target(std::string& target, std::string& error) const {
  target = path_;
  int why = 0;
  if (follow_links(target, why)) return true;
  error = failure(why);
  return false;
}

void output_file::forget_temporary() {
  remove_if_memory_runs_out(nullptr);
  temporary_.clear();
}

bool output_file::open(const std::string& path, const input_check& is_input, std::string& error) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = failure(errno);
      return false;
    }
    // Nothing there, or a link to where nothing is: a new file there.
    std::string target;
    if (!link_target(target, error)) return false;
    return open_replacement(target, nullptr, error);
  }
  if (S_ISDIR(st.st_mode)) {
    error = failure(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return open_straight(st, is_input, error);
  if (is_input && is_input(st.st_dev, st.st_ino)) {
    error = output_is_input_message(path_);
    return false;
  }
  std::string target;
  if (!link_target(target, error)) return false;
  // A link whose text does not say where it leads, as those of /proc are,
  // ends elsewhere than the kernel's: such a path is written straight.
  struct stat found;
  if (::lstat(target.c_str(), &found) != 0 || found.st_dev != st.st_dev ||
      found.st_ino != st.st_ino) {
    return open_straight(st, is_input, error);
  }
  return open_replacement(target, &st, error);
}

// Opened without truncating, so that nothing is lost before the file is
// known to be no input; a regular file reached this way is emptied then, as
// redirection empties it.
bool output_file::open_straight(struct stat& st, const input_check& is_input, std::string& error) {
  straight_ = true;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error = failure(errno);
    return false;
  }
  if (!S_ISCHR(st.st_mode) && is_input && is_input(st.st_dev, st.st_ino)) {
    error = output_is_input_message(path_);
    return false;
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
    error = failure(errno);
    return false;
  }
  return true;
}

// The folder is named rather than held open, so that the run takes one
// descriptor for its output however many logs it holds open.
bool output_file::open_replacement(const std::string& target, const struct stat* old,
                                   std::string& error) {
  path_parts parts = split_path(target);
  folder_ = std::move(parts.folder);
  base_ = std::move(parts.name);
  if (base_.empty()) {
    error = failure(EISDIR);
    return false;
  }
  target_ = folder_ + "/" + base_;
  // A new file takes the mode the umask and the folder give it; one that
  // replaces another takes that one's below.
  const mode_t mode = old != nullptr ? 0600 : 0666;
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ < 0) {
    if (!refuses_unnamed_files(errno)) {
      error = failure(errno);
      return false;
    }
    if (!make_named(mode, error)) return false;
  }
  if (old == nullptr) return true;
  // The owner and the group, as far as this user may give them away: a
  // collector that reads the file by its group still can. The mode comes
  // after, as a change of owner clears the set-ID bits.
  // A file that is already the run's own, as a service's is, needs no
  // change, and asks nothing of a system call filter that forbids it.
  struct stat made;
  const bool own =
      ::fstat(fd_, &made) == 0 && made.st_uid == old->st_uid && made.st_gid == old->st_gid;
  if (!own && ::fchown(fd_, old->st_uid, old->st_gid) != 0) {
    if (errno != EPERM && errno != EINVAL) {
      error = failure(errno);
      return false;
    }
    static_cast<void>(::fchown(fd_, static_cast<uid_t>(-1), old->st_gid));
  }
  if (::fchmod(fd_, old->st_mode & 07777) != 0) {
    error = failure(errno);
    return false;
  }
  return true;
}

// Puts the file under a free temporary name in the folder: `make(name)`
// makes the name the file's, or fails with errno, EEXIST where the name is
// taken and another may be tried. The names are made before the file, so
// that no allocation can fail between the file's naming and the note to
// remove it.
template <typename Make>
bool output_file::under_free_name(Make make, std::string& error) {
  for (int tries = 0; tries < NAME_TRIES; ++tries) {
    std::string name = folder_ + "/" + temporary_name(base_);
    if (make(name)) {
      temporary_ = std::move(name);
      remove_if_memory_runs_out(temporary_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = failure(errno);
  return false;
}

bool output_file::make_named(mode_t mode, std::string& error) {
  return under_free_name(
      [&](const std::string& name) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd_ >= 0;
      },
      error);
}

// Links the complete file into the folder under a free name, which the
// rename then puts in the old file's place: no call links a file over
// another. A process without /proc links it through its descriptor itself,
// which needs a privilege.
bool output_file::give_name(std::string& error) {
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd_);
  return under_free_name(
      [&](const std::string& name) {
        int linked = ::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) {
          linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        }
        return linked == 0;
      },
      error);
}

bool output_file::commit(std::string& error) {
  // On disk before it takes the old file's place, so that a crash leaves
  // one or the other whole. A pipe or a terminal has nothing to sync.
  if (::fsync(fd_) != 0 && !(straight_ && (errno == EINVAL || errno == EROFS))) {
    error = failure(errno);
    return false;
  }
  if (!straight_ && temporary_.empty() && !give_name(error)) return false;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    error = failure(errno);
    return false;
  }
  if (straight_) return true;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = failure(errno);
    return false;
  }
  forget_temporary();
  // The rename on disk too. The file is in place by now, but a failure here
  // is still one: the old file may be back after a crash. A folder this
  // user may not read cannot be synced by it, and a file system that cannot
  // sync a folder says so with EINVAL.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  const bool synced = ::fsync(folder) == 0 || errno == EINVAL;
  const int sync_error = errno;
  ::close(folder);
  if (!synced) {
    error = failure(sync_error);
    return false;
  }
  return true;
}

std::string replace_with_text(const std::string& path, const output_file::input_check& is_input,
                              std::string_view text) {
  output_file file;
  std::string error;
  if (!file.open(path, is_input, error)) return error;
  output out(file.fd());
  out.write(text);
  if (!out.flush()) return writing_error_message(path, std::strerror(out.error()));
  if (!file.commit(error)) return error;
  return "";
}

}  // namespace rpcsight
