// The follower: the older logs first, then the followed one read to its
// end, waited on through its watches, and read on in whatever comes under
// its name; or, for a stream, read until its writer closes it.
#include "export/input/follow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/descriptor_io.h"
#include "common/path.h"
#include "export/input/follow_watch.h"
#include "export/text/messages.h"

namespace rpcsight {

namespace {

// What a name leads to that is no regular file, for the message.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

followed_log::followed_log(byte_source& before, std::string path, hooks hooks, int standard_input)
    : before_(before),
      path_(std::move(path)),
      hooks_(std::move(hooks)),
      standard_input_(standard_input) {
  path_parts parts = split_path(path_);
  folder_ = std::move(parts.folder);
  name_ = std::move(parts.name);
}

followed_log::~followed_log() {
  if (fd_ >= 0 && fd_ != standard_input_) ::close(fd_);
  if (waiting_fd_ >= 0) ::close(waiting_fd_);
}

ssize_t followed_log::fail(std::string message, int error) {
  if (message_.empty()) message_ = std::move(message);
  errno = error;
  return -1;
}

bool followed_log::stop(std::string message, int error) {
  fail(std::move(message), error);
  return false;
}

bool followed_log::start() {
  if (started_) return message_.empty();
  started_ = true;
  if (path_ == "-") {
    stream_ = true;
    fd_ = standard_input_;
    health_.log_readable = true;
    return true;
  }
  // A pipe or a device named at start is read to its end. It is opened
  // without waiting for a writer: its reads wait in poll(), which tells a
  // pipe's end only once a writer has come and gone.
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return stop(cannot_open_message(path_, std::strerror(errno)), errno);
    stream_ = true;
    health_.log_readable = true;
    return true;
  }
  watch_ = std::make_unique<log_watch>(folder_, name_);
  if (!watch_->start()) {
    const int error = errno;
    return stop(
        cannot_follow_message(path_, std::string("cannot watch it: ") + std::strerror(error)),
        error);
  }
  if (on_network_file_system(folder_)) hooks_.tell(network_file_system_message(path_));
  return open_named(true) && message_.empty();
}

// Opens what is under the name now: as the file read, where there is none
// yet, or as the one waiting for its bytes. A name that leads nowhere, to
// something other than a regular file, or to a file that cannot be opened
// is told of and waited on; only at start does a file that cannot be
// opened fail. False when following cannot go on.
bool followed_log::open_named(bool at_start) {
  told_later_ = false;
  struct stat named;
  if (::stat(path_.c_str(), &named) != 0) return name_unreadable(errno, at_start);
  if (fd_ >= 0 && named.st_dev == device_ && named.st_ino == inode_) {
    told_.clear();
    set_readable(true);
    return true;
  }
  if (waiting_fd_ >= 0 && named.st_dev == waiting_device_ && named.st_ino == waiting_inode_) {
    return true;
  }
  // O_NONBLOCK: a named pipe put there since the look opens without
  // waiting for a writer, and is refused as one found by the look is.
  const int fd = S_ISREG(named.st_mode)
                     ? ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)
                     : -1;
  if (fd < 0 && S_ISREG(named.st_mode)) return name_unreadable(errno, at_start);
  if (fd >= 0 && ::fstat(fd, &named) != 0) {
    const int error = errno;
    ::close(fd);
    return name_unreadable(error, at_start);
  }
  if (!S_ISREG(named.st_mode)) {
    if (fd >= 0) ::close(fd);
    refuse_name(not_regular_message(path_, kind_of(named.st_mode)), true);
    return true;
  }
  const bool told = !told_.empty();
  told_.clear();
  set_readable(true);
  if (fd_ < 0) {
    if (told && !at_start) hooks_.tell(log_there_message(path_));
    return begin_file(fd, named, 0);
  }
  if (waiting_fd_ >= 0) ::close(waiting_fd_);
  waiting_fd_ = fd;
  waiting_device_ = named.st_dev;
  waiting_inode_ = named.st_ino;
  if (!watch_->watch_waiting(fd, path_)) {
    return stop(cannot_follow_message(path_, std::strerror(errno)), errno);
  }
  return true;
}

bool followed_log::name_unreadable(int error, bool at_start) {
  if (error == ENOENT || error == ENOTDIR) {
    refuse_name(log_missing_message(path_), false);
    return true;
  }
  if (at_start) return stop(cannot_open_message(path_, std::strerror(error)), error);
  refuse_name(cannot_open_message(path_, std::strerror(error)) + "; waiting for it to change",
              true);
  return true;
}

// Told once, until the name leads to a regular file again; an error is
// counted once too. A name missing while events wait to be read is looked
// at again first: a rotation renames the log and makes the new one in two
// steps, and the name is missing only between them.
void followed_log::refuse_name(const std::string& what, bool error) {
  told_later_ = !error && watch_->events_waiting();
  if (told_later_) return;
  if (waiting_fd_ >= 0) {
    ::close(waiting_fd_);
    waiting_fd_ = -1;
    watch_->watch_waiting(-1, path_);
  }
  set_readable(false);
  if (what == told_) return;
  told_ = what;
  if (error) {
    ++health_.errors;
    fresh_ = true;
  }
  hooks_.tell(what);
}

void followed_log::set_readable(bool readable) {
  if (health_.log_readable == readable) return;
  health_.log_readable = readable;
  fresh_ = true;
}

bool followed_log::begin_file(int fd, const struct stat& st, std::uint64_t offset) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  offset_ = offset;
  head_.clear();
  checked_ = false;
  draining_ = false;
  file_begins_ = handed_out_;
  file_offset_ = offset;
  if (offset > 0) ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A log named through a symbolic link is rotated in its target's folder,
  // under the target's name: that folder is watched too.
  std::string target_folder, target_name;
  struct stat link;
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      path_parts target = split_path(real);
      std::free(real);
      target_folder = std::move(target.folder);
      target_name = std::move(target.name);
    }
  }
  if (!watch_->watch_file(fd, path_) || !watch_->watch_target(target_folder, target_name)) {
    return stop(cannot_follow_message(path_, std::strerror(errno)), errno);
  }
  return true;
}

bool followed_log::check_first_bytes(const char* bytes, std::size_t size) {
  checked_ = true;
  std::string refused = hooks_.refuse(bytes, size);
  if (refused.empty()) return true;
  fail(std::move(refused), EINVAL);
  return false;
}

ssize_t followed_log::read(char* buffer, std::size_t size) {
  if (!message_.empty()) return fail(message_, EIO);
  if (!started_ && !start()) return -1;
  if (!before_done_) {
    const ssize_t n = before_.read(buffer, size);
    if (n > 0) {
      before_bytes_ += static_cast<std::uint64_t>(n);
      handed_out_ += static_cast<std::uint64_t>(n);
    }
    if (n != 0) return n;
    before_done_ = true;
    file_begins_ = handed_out_;
    file_offset_ = offset_;
  }
  return stream_ ? read_stream(buffer, size) : read_file(buffer, size);
}

// A stream is looked at before each read: where nothing is there yet, the
// run is told it has caught up, and then the read waits in poll().
ssize_t followed_log::read_stream(char* buffer, std::size_t size) {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, fresh_ ? 0 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(reading_error_message(path_, std::strerror(errno)), errno);
    if (n == 0) {
      fresh_ = false;
      std::string failed = hooks_.caught_up();
      if (!failed.empty()) return fail(std::move(failed), EIO);
      continue;
    }
    const ssize_t got = read_some(fd_, buffer, size);
    if (got < 0 && errno == EAGAIN) continue;
    if (got < 0) return fail(reading_error_message(path_, std::strerror(errno)), errno);
    handed_out_ += static_cast<std::uint64_t>(got);
    health_.bytes_read += static_cast<std::uint64_t>(got);
    if (got > 0) fresh_ = true;
    return got;  // 0: its writer closed it
  }
}

ssize_t followed_log::read_file(char* buffer, std::size_t size) {
  for (;;) {
    if (fd_ >= 0) {
      const ssize_t n = read_some(fd_, buffer, size);
      if (n < 0) return fail(reading_error_message(path_, std::strerror(errno)), errno);
      if (n > 0) {
        const auto got = static_cast<std::size_t>(n);
        if (!checked_ && offset_ == 0 && !check_first_bytes(buffer, got)) return -1;
        if (head_.size() < log_place::HEAD_KEPT && offset_ == head_.size()) {
          head_.append(buffer, std::min(got, log_place::HEAD_KEPT - head_.size()));
        }
        offset_ += got;
        handed_out_ += got;
        health_.bytes_read += got;
        fresh_ = true;
        looked_again_ = false;
        return n;
      }
    }
    if (!message_.empty()) return -1;
    if (look_again()) continue;
    if (!message_.empty()) return -1;
    // While the writer goes on writing, the reading has not caught up with
    // it yet: the output is made once the writer has stopped, and not after
    // every piece of a burst that happened to be read on its own. Events
    // already queued are taken, and the file looked at again, once for
    // every time it gave more bytes, so that other files' events never
    // hold the output back.
    if (fresh_ && !looked_again_ && watch_->events_waiting()) {
      looked_again_ = true;
      if (!watch_->wait(true)) {
        return fail(cannot_follow_message(path_, std::strerror(errno)), errno);
      }
      if (fd_ >= 0 && rewritten()) start_again();
      continue;
    }
    if (fresh_) {
      fresh_ = false;
      std::string failed = hooks_.caught_up();
      if (!failed.empty()) return fail(std::move(failed), EIO);
    }
    if (!watch_->wait(told_later_)) {
      return fail(cannot_follow_message(path_, std::strerror(errno)), errno);
    }
    // Truncated and written again past where the reading was: what is
    // there now is not the rest of what was read.
    if (fd_ >= 0 && rewritten()) start_again();
  }
}

// The file read now is at its end. True when there is more to read now:
// it was truncated, or it is to be read to its end once more, or the next
// file takes its place.
bool followed_log::look_again() {
  if (fd_ >= 0 && rewritten()) {
    start_again();
    return true;
  }
  const bool had_file = fd_ >= 0;
  if (!open_named(false)) return false;
  if (!had_file) return fd_ >= 0;  // a file came under the name
  if (waiting_fd_ < 0) return false;
  struct stat waiting;
  if (::fstat(waiting_fd_, &waiting) != 0 || waiting.st_size == 0) return false;
  // The new file has bytes: the writer has moved to it. What it wrote into
  // the old one before is read first, to its end.
  if (!draining_) {
    draining_ = true;
    return true;
  }
  return take_waiting();
}

bool followed_log::take_waiting() {
  const int fd = waiting_fd_;
  waiting_fd_ = -1;
  watch_->watch_waiting(-1, path_);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  ++health_.rotations;
  hooks_.tell(rotated_message(path_));
  return begin_file(fd, st, 0);
}

// Copied away and truncated: the file starts again.
void followed_log::start_again() {
  ::lseek(fd_, 0, SEEK_SET);
  offset_ = 0;
  head_.clear();
  checked_ = false;
  draining_ = false;
  file_begins_ = handed_out_;
  file_offset_ = 0;
  ++health_.truncations;
  fresh_ = true;
  hooks_.tell(truncated_message(path_));
}

bool followed_log::reads_file(dev_t device, ino_t inode) const {
  if (fd_ >= 0 && !stream_ && device == device_ && inode == inode_) return true;
  return waiting_fd_ >= 0 && device == waiting_device_ && inode == waiting_inode_;
}

bool followed_log::rewritten() const {
  struct stat now;
  if (::fstat(fd_, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < offset_) return true;
  if (head_.empty()) return false;
  char first[log_place::HEAD_KEPT];
  const ssize_t n = ::pread(fd_, first, head_.size(), 0);
  return n >= 0 && std::string_view(first, static_cast<std::size_t>(n)) != head_;
}

}  // namespace rpcsight
