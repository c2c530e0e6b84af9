// The follower's watches: its file and the one waiting, by descriptor; its
// folder and those above it on the way, as far as they are there; a link's
// target folder.
#include "export/input/follow_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/descriptor_io.h"
#include "common/path.h"

namespace rpcsight {

namespace {

constexpr std::uint32_t FILE_EVENTS =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// A folder above the log's: its names made, moved and removed, and the
// folder itself moved or removed.
constexpr std::uint32_t UPPER_FOLDER_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The log's own folder, and a link's target folder: a mode changed too, for
// a log that could not be opened.
constexpr std::uint32_t FOLDER_EVENTS = UPPER_FOLDER_EVENTS | IN_ATTRIB;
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

log_watch::log_watch(std::string folder, std::string name) {
  // "/a/b" and "log" are "/" for "a", "/a" for "b" and "/a/b" for "log";
  // "a" and "log" are "." for "a" and "a" for "log".
  levels_.push_back({std::move(folder), std::move(name)});
  for (;;) {
    path_parts up = split_path(levels_.back().path);
    if (up.folder == levels_.back().path) break;
    if (up.name.empty()) {
      levels_.back().path = std::move(up.folder);  // "a/" is "a"
    } else {
      levels_.push_back({std::move(up.folder), std::move(up.name)});
    }
  }
  std::reverse(levels_.begin(), levels_.end());
}

log_watch::~log_watch() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool log_watch::start() {
  inotify_ = ::inotify_init1(IN_CLOEXEC);
  if (inotify_ < 0) return false;
  bool moved = false;
  return update_folders(moved);
}

bool log_watch::in_use(int watch) const {
  for (const int w : {file_watch_, waiting_watch_, target_watch_}) {
    if (w == watch) return true;
  }
  return std::any_of(levels_.begin(), levels_.end(),
                     [&](const level& l) { return l.watch == watch; });
}

// A watch is given up only when no other slot uses it: the kernel gives a
// file or folder watched twice one watch.
void log_watch::release(int& slot) {
  const int old = slot;
  slot = -1;
  if (old >= 0 && !in_use(old)) ::inotify_rm_watch(inotify_, old);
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

bool log_watch::update_folders(bool& moved) {
  moved = false;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    level& l = levels_[i];
    struct stat st;
    if (!is_folder(l.path, st)) {
      // Gone, with every folder below it: the one above waits for it. "/"
      // and "." are always there, unless the working folder was removed.
      if (i == 0) return false;
      for (std::size_t j = i; j < levels_.size(); ++j) {
        if (levels_[j].watch >= 0) moved = true;
        release(levels_[j].watch);
        levels_[j].unwatched = false;
      }
      return true;
    }
    const bool same = st.st_dev == l.device && st.st_ino == l.inode;
    if (same && (l.watch >= 0 || l.unwatched)) continue;
    const bool own = i + 1 == levels_.size();
    // A folder above that this user may pass through but not read, as a
    // home folder often is, cannot be watched: only its own removal goes
    // unseen then. The log's folder must be watched.
    l.unwatched = !replace_watch(l.watch, l.path, own ? FOLDER_EVENTS : UPPER_FOLDER_EVENTS);
    if (l.unwatched && own) return false;
    l.device = st.st_dev;
    l.inode = st.st_ino;
    moved = true;
  }
  return true;
}

bool log_watch::matters(const struct inotify_event& event) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) return true;
  const int wd = event.wd;
  const bool gone = (event.mask & IN_IGNORED) != 0;
  bool matters = wd == file_watch_ || wd == waiting_watch_;
  for (level& l : levels_) {
    if (l.watch != wd) continue;
    matters |= (event.mask & SELF_EVENTS) != 0 || (event.len > 0 && l.next == event.name);
    if (gone) l.watch = -1;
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

bool log_watch::wait(bool until_quiet) {
  // A folder watched anew is looked in before any wait: what happened in it
  // before its watch began sends no event.
  bool moved = false;
  if (!update_folders(moved)) return false;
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
    if (woken || (until_quiet && !events_waiting())) return true;
  }
}

}  // namespace rpcsight
