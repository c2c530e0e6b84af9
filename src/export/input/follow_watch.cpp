// The follower's watches: its file and the one waiting, by descriptor; its
// folder, or the nearest one above while it is gone; a link's target folder.
#include "export/input/follow_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/descriptor_io.h"
#include "common/path.h"

namespace rpcsight {

namespace {

constexpr std::uint32_t FILE_EVENTS =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// A folder's: its names made, moved and removed, a mode changed, and the
// folder itself moved or removed. One set for every folder watched, since
// a folder watched twice has one watch, whose events the last call sets.
constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t SELF_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool is_folder(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool on_network_file_system(const std::string& folder) {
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

log_watch::log_watch(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

log_watch::~log_watch() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool log_watch::start() {
  inotify_ = ::inotify_init1(IN_CLOEXEC);
  if (inotify_ < 0) return false;
  bool moved = false;
  return update_folder(moved);
}

// A watch is given up only when no other of the four uses it: the kernel
// gives a file or folder watched twice one watch.
void log_watch::release(int& slot) {
  const int old = slot;
  slot = -1;
  if (old < 0) return;
  for (const int w : {file_watch_, waiting_watch_, folder_watch_, target_watch_}) {
    if (w == old) return;
  }
  ::inotify_rm_watch(inotify_, old);
}

bool log_watch::replace_watch(int& slot, const std::string& path, std::uint32_t events) {
  const int watch = ::inotify_add_watch(inotify_, path.c_str(), events);
  const int error = errno;
  if (watch != slot) release(slot);
  slot = watch;
  errno = error;
  return watch >= 0;
}

// Through /proc/self/fd, the file itself whatever its name is now; by its
// name where there is no /proc.
bool log_watch::watch_by_descriptor(int& slot, int fd, const std::string& path) {
  if (fd < 0) {
    release(slot);
    return true;
  }
  if (replace_watch(slot, "/proc/self/fd/" + std::to_string(fd), FILE_EVENTS)) return true;
  return errno == ENOENT && replace_watch(slot, path, FILE_EVENTS);
}

bool log_watch::watch_file(int fd, const std::string& path) {
  return watch_by_descriptor(file_watch_, fd, path);
}

bool log_watch::watch_waiting(int fd, const std::string& path) {
  return watch_by_descriptor(waiting_watch_, fd, path);
}

bool log_watch::watch_target(const std::string& folder, const std::string& name) {
  target_name_ = name;
  if (folder == target_folder_ && (target_watch_ >= 0 || folder.empty())) return true;
  target_folder_ = folder;
  if (folder.empty()) {
    release(target_watch_);
    return true;
  }
  return replace_watch(target_watch_, folder, FOLDER_EVENTS);
}

bool log_watch::update_folder(bool& moved) {
  moved = false;
  struct stat st;
  std::string folder = folder_;
  std::string next;
  // Up from the log's folder to the first that is there; "." and "/" are.
  while (!is_folder(folder, st)) {
    path_parts up = split_path(folder);
    if (up.folder == folder) return false;  // errno from stat
    next = std::move(up.name);
    folder = std::move(up.folder);
  }
  const bool is_logs = next.empty();
  if (folder_watch_ >= 0 && is_logs == folder_is_logs_ && st.st_dev == folder_device_ &&
      st.st_ino == folder_inode_ && next == next_) {
    return true;
  }
  if (!replace_watch(folder_watch_, folder, FOLDER_EVENTS)) return false;
  folder_is_logs_ = is_logs;
  folder_device_ = st.st_dev;
  folder_inode_ = st.st_ino;
  next_ = std::move(next);
  moved = true;
  return true;
}

bool log_watch::matters(const struct inotify_event& event) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) return true;
  const int wd = event.wd;
  const bool gone = (event.mask & IN_IGNORED) != 0;
  bool matters = wd == file_watch_ || wd == waiting_watch_;
  if (wd == folder_watch_) {
    matters |= (event.mask & SELF_EVENTS) != 0 ||
               (event.len > 0 && (folder_is_logs_ ? name_ : next_) == event.name);
    if (gone) folder_watch_ = -1;
  }
  if (wd == target_watch_) {
    matters |= event.len > 0 && target_name_ == event.name;
    if (gone) target_watch_ = -1;
  }
  if (gone && wd == file_watch_) file_watch_ = -1;
  if (gone && wd == waiting_watch_) waiting_watch_ = -1;
  return matters;
}

bool log_watch::events_waiting() const {
  pollfd ready{inotify_, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

bool log_watch::wait() {
  // A folder that moved is looked in before any wait: what happened in it
  // before its watch began sends no event.
  bool moved = false;
  if (!update_folder(moved)) return false;
  if (moved) return true;
  alignas(struct inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = read_some(inotify_, events, sizeof events);
    if (n < 0) return false;
    bool woken = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      woken |= matters(*event);
    }
    if (woken) return true;
  }
}

}  // namespace rpcsight
