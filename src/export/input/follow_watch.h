// The follower's wait: one inotify descriptor, read in blocking reads, with
// the watches that tell when what the log's name leads to, or what its files
// hold, may have changed. The follower looks for itself after every wake;
// the watches only say when to look, and nothing is looked at on a timer.
//
// What is watched:
// - the file being read, through its descriptor, so that its events still
//   come once it is renamed away, moved with its folder or removed;
// - the file that has come under the name and waits for its first bytes,
//   the same way, until it is read;
// - the log's folder, for the name: a file made, renamed there or away,
//   removed, or its mode changed; and each folder above it, for the name of
//   the next one on the way down, since a folder that still holds a file
//   kept open (the log read to its end) sends no event of its own removal.
//   While a folder on the way is not there, the nearest one above it that
//   is waits for it; a folder removed, renamed or replaced is found again
//   so;
// - for a name that is a symbolic link, the folder of the file it leads
//   to, for that file's name there, where its rotations happen.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rpcsight {

// Whether files of `folder` may change on another machine, which inotify on
// this one never hears of: NFS, SMB, Ceph, 9P, AFS, FUSE.
bool on_network_file_system(const std::string& folder);

class log_watch {
 public:
  // `folder` and `name`: the log's path cut in two, as split_path() cuts it.
  log_watch(std::string folder, std::string name);
  ~log_watch();
  log_watch(const log_watch&) = delete;
  log_watch& operator=(const log_watch&) = delete;

  // Sets up inotify and watches the folder, or the nearest one above it.
  // False with errno set where it cannot be, and the log cannot be followed.
  bool start();

  // Watches the file read now, by its descriptor, in place of the last;
  // `path` is its name, for a system without /proc. False with errno set.
  bool watch_file(int fd, const std::string& path);
  // The same for the file waiting under the name, or none with fd -1.
  bool watch_waiting(int fd, const std::string& path);
  // Watches the folder a symbolic link leads to, for the name of the file
  // there; nothing when `folder` is empty.
  bool watch_target(const std::string& folder, const std::string& name);

  // Whether events are there to be read, so that a wait would not block.
  bool events_waiting() const;

  // Blocks until something may have changed or, `until_quiet`, until no
  // more events are there to be read, whatever they were. False with errno
  // set when the watch failed; a folder that cannot be watched again is
  // such a failure.
  bool wait(bool until_quiet = false);

 private:
  // A folder on the way down to the log, from "/" or "." to its own, and
  // the name there of the next one, or of the log itself.
  struct level {
    std::string path;
    std::string next;
    int watch = -1;
    bool unwatched = false;  // there, but this user may not watch it
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Watches each folder on the way down that is there: true in `moved`
  // when a watch changed, and the name must be looked at again before any
  // wait. False with errno set on failure.
  bool update_folders(bool& moved);
  // Watches `path` in the place of what `slot` watched. False with errno
  // set, and the slot empty.
  bool replace_watch(int& slot, const std::string& path, std::uint32_t events);
  bool watch_by_descriptor(int& slot, int fd, const std::string& path);
  void release(int& slot);
  bool in_use(int watch) const;
  // Whether one event may change what the follower finds.
  bool matters(const struct inotify_event& event);

  std::vector<level> levels_;
  int inotify_ = -1;
  int file_watch_ = -1;
  int waiting_watch_ = -1;
  int target_watch_ = -1;
  std::string target_folder_, target_name_;
};

}  // namespace rpcsight
