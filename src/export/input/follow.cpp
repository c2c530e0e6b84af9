// The follower: the older logs first, then the followed one read to its
// end, waited on through inotify or a look once a second, and read again
// from the start of whatever comes under its name.
#include "export/input/follow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/descriptor_io.h"
#include "common/path.h"
#include "export/text/messages.h"

namespace rpcsight {

namespace {

// File systems whose files may change on another machine, which inotify on
// this one never hears of.
bool is_network_file_system(const std::string& folder) {
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x65735546:  // FUSE, as sshfs is
      return true;
    default:
      return false;
  }
}

constexpr std::uint32_t FILE_EVENTS =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

followed_log::followed_log(byte_source& before, std::string path,
                           std::function<std::string()> caught_up, check refuse)
    : before_(before),
      path_(std::move(path)),
      caught_up_(std::move(caught_up)),
      refuse_(std::move(refuse)) {
  path_parts parts = split_path(path_);
  folder_ = std::move(parts.folder);
  name_ = std::move(parts.name);
}

followed_log::~followed_log() {
  if (fd_ >= 0) ::close(fd_);
  if (inotify_ >= 0) ::close(inotify_);
}

ssize_t followed_log::fail(std::string message, int error) {
  if (message_.empty()) message_ = std::move(message);
  errno = error;
  return -1;
}

bool followed_log::open_current() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {  // not there yet: waited for
      mark_readable(false);
      return true;
    }
    fail(cannot_open_message(path_, std::strerror(error)), error);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fail(cannot_open_message(path_, std::strerror(error)), error);
    return false;
  }
  // Where the name leads now, through its links, while it still does.
  if (char* real = ::realpath(path_.c_str(), nullptr)) {
    path_parts target = split_path(real);
    std::free(real);
    target_folder_ = std::move(target.folder);
    target_name_ = std::move(target.name);
  }
  if (opened_before_) ++health_.rotations;
  opened_before_ = true;
  mark_readable(true);
  // A new file is news for the metrics even while it is empty.
  fresh_ = true;
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  regular_ = S_ISREG(st.st_mode);
  offset_ = 0;
  head_.clear();
  checked_ = false;
  if (file_watch_ >= 0) {
    ::inotify_rm_watch(inotify_, file_watch_);
    file_watch_ = -1;
  }
  return true;
}

// The file is watched through its descriptor, so that its events still come
// once it has been renamed away.
bool followed_log::watch_file() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  file_watch_ = ::inotify_add_watch(inotify_, self.c_str(), FILE_EVENTS);
  if (file_watch_ < 0) file_watch_ = ::inotify_add_watch(inotify_, path_.c_str(), FILE_EVENTS);
  if (file_watch_ < 0) return false;
  // A log named through a symbolic link is rotated in its target's folder,
  // under the target's name: that folder is watched too.
  if (target_folder_.empty() || target_folder_ == watched_target_folder_) return true;
  if (target_watch_ >= 0 && target_watch_ != folder_watch_) {
    ::inotify_rm_watch(inotify_, target_watch_);
  }
  watched_target_folder_ = target_folder_;
  target_watch_ = ::inotify_add_watch(inotify_, target_folder_.c_str(), FOLDER_EVENTS);
  return target_watch_ >= 0 && !is_network_file_system(target_folder_);
}

bool followed_log::wait() {
  bool watched_now = false;
  if (inotify_ < 0 && !polling_) {
    inotify_ = ::inotify_init1(IN_CLOEXEC);
    if (inotify_ >= 0)
      folder_watch_ = ::inotify_add_watch(inotify_, folder_.c_str(), FOLDER_EVENTS);
    polling_ = inotify_ < 0 || folder_watch_ < 0 || is_network_file_system(folder_);
    watched_now = true;
  }
  if (!polling_ && fd_ >= 0 && file_watch_ < 0) {
    polling_ = !watch_file();
    watched_now = true;
  }
  // Whatever was written before the watch began is looked for once more
  // before the wait, since no event will tell of it.
  if (watched_now) return true;
  if (polling_) {
    ::poll(nullptr, 0, 1000);
    return true;
  }
  alignas(struct inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = read_some(inotify_, events, sizeof events);
    if (n < 0) {
      const int error = errno;
      fail(cannot_follow_message(path_, std::strerror(error)), error);
      return false;
    }
    // Other files of the folder come and go too; only the log's own events
    // are worth a look at it.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->wd == file_watch_ || (event->mask & IN_Q_OVERFLOW) != 0) return true;
      if (event->len == 0) continue;
      if (event->wd == folder_watch_ && name_ == event->name) return true;
      if (event->wd == target_watch_ && target_name_ == event->name) return true;
    }
  }
}

ssize_t followed_log::took(const char* buffer, ssize_t n) {
  if (!checked_) {
    checked_ = true;
    std::string refused = refuse_(buffer, static_cast<std::size_t>(n));
    if (!refused.empty()) return fail(std::move(refused), EINVAL);
  }
  if (head_.size() < HEAD_KEPT && offset_ == static_cast<off_t>(head_.size())) {
    head_.append(buffer, std::min(static_cast<std::size_t>(n), HEAD_KEPT - head_.size()));
  }
  offset_ += n;
  health_.bytes_read += static_cast<std::uint64_t>(n);
  fresh_ = true;
  return n;
}

ssize_t followed_log::read(char* buffer, std::size_t size) {
  if (!message_.empty()) return fail(message_, EIO);
  if (!before_done_) {
    const ssize_t n = before_.read(buffer, size);
    if (n != 0) return n;
    before_done_ = true;
  }
  for (;;) {
    if (fd_ < 0 && !open_current()) return -1;
    if (fd_ >= 0) {
      const ssize_t n = read_some(fd_, buffer, size);
      if (n > 0) return took(buffer, n);
      if (n < 0) {
        const int error = errno;
        return fail(reading_error_message(path_, std::strerror(error)), error);
      }
      // A named pipe ends when its writer closes it.
      if (!regular_) return 0;
      if (rewritten()) {
        start_again();
        continue;
      }
      struct stat named;
      const bool named_now = ::stat(path_.c_str(), &named) == 0;
      mark_readable(named_now);
      if (named_now && (named.st_dev != device_ || named.st_ino != inode_)) {
        // Renamed away, and read to its end: the new file under the name
        // comes next.
        ::close(fd_);
        fd_ = -1;
        continue;
      }
    }
    // While the writer goes on writing, the reading has not caught up with
    // it yet: the output is made once the writer has stopped, and not
    // after every piece of a burst that happened to be read on its own.
    if (!fresh_ || !written_since()) {
      if (fresh_) {
        fresh_ = false;
        std::string failed = caught_up_();
        if (!failed.empty()) return fail(std::move(failed), EIO);
      }
      if (!wait()) return -1;
    }
    // Truncated and written again past where the reading was: what is
    // there now is not the rest of what was read.
    if (fd_ >= 0 && regular_ && rewritten()) start_again();
  }
}

bool followed_log::written_since() {
  if (inotify_ < 0 || polling_) return false;
  struct pollfd queued = {inotify_, POLLIN, 0};
  if (::poll(&queued, 1, 0) <= 0) return false;
  alignas(struct inotify_event) char events[4096];
  const ssize_t n = read_some(inotify_, events, sizeof events);
  // Whatever the events were, the file is looked at again: one of them may
  // be of its name, which only that look tells of.
  return n > 0;
}

void followed_log::mark_readable(bool readable) {
  if (health_.log_readable == readable) return;
  health_.log_readable = readable;
  fresh_ = true;
}

// Copied away and truncated: the file starts again.
void followed_log::start_again() {
  ++health_.truncations;
  fresh_ = true;
  ::lseek(fd_, 0, SEEK_SET);
  offset_ = 0;
  head_.clear();
  checked_ = false;
}

bool followed_log::reads_file(dev_t device, ino_t inode) const {
  return fd_ >= 0 && device == device_ && inode == inode_;
}

bool followed_log::rewritten() {
  struct stat now;
  if (::fstat(fd_, &now) == 0 && now.st_size < offset_) return true;
  if (head_.empty()) return false;
  char first[HEAD_KEPT];
  const ssize_t n = ::pread(fd_, first, head_.size(), 0);
  return n >= 0 && std::string_view(first, static_cast<std::size_t>(n)) != head_;
}

}  // namespace rpcsight
