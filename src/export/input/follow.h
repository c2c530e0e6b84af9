// --follow: the export goes on reading the last log as the monitor appends
// to it. The older logs come first, read to their end as ever; then the
// followed log is read from its start and, at its end, waited on.
//
// The wait blocks in read() on an inotify descriptor that watches the
// file itself (through its descriptor, whatever its name) and its folder
// (for the name), and, for a name that is a symbolic link, the folder of
// the file it leads to. Where inotify cannot watch the file, or the file lives on
// a network file system whose changes made elsewhere inotify never hears
// of, the file is looked at once a second instead.
//
// What a log's rotation does, as the followed log sees it:
// - renamed away, and a new file under its name: the rest of the old file
//   is read to its end, then the new file from its start;
// - copied and truncated: read again from its start. It is told by its
//   size, shorter than what was read of it, or, where it has grown past
//   that again, by its first bytes, which are no longer those read;
// - removed, or not there yet at start: waited for under its name.
// The bytes of all of them are one stream, so a line or an entry that a
// rotation cut in two is read once, whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "scan/line_reader.h"

namespace rpcsight {

// What the follower has seen of the followed log, for the metrics that tell
// whether the feed is healthy. The counts go on from a state resumed.
struct follow_health {
  // A new file came under the name after the one read before it.
  std::uint64_t rotations = 0;
  // The file was truncated, and read again from its start.
  std::uint64_t truncations = 0;
  // A regular file is open under the name, and reads.
  bool log_readable = false;
  // Bytes read of the followed log, over all of its files.
  std::uint64_t bytes_read = 0;
  // Failures the follower lived through: a name that became something
  // other than a regular file, or a file that could not be opened or read.
  std::uint64_t errors = 0;
};

class followed_log : public byte_source {
 public:
  // `caught_up` is called each time everything written so far has been
  // read and the next read would wait, once for every time something new
  // was read (and once at the first end). It may write output, but not
  // read; a message it returns ends the stream with that message. `refuse`
  // looks at the first bytes of every file that comes under the name and
  // returns a message when the file cannot be followed (a compressed one);
  // empty when it can.
  using check = std::function<std::string(const char*, std::size_t)>;
  followed_log(byte_source& before, std::string path, std::function<std::string()> caught_up,
               check refuse);
  ~followed_log() override;
  followed_log(const followed_log&) = delete;
  followed_log& operator=(const followed_log&) = delete;

  // Never 0 while following a file: it waits instead. -1 with errno set
  // and error_message() saying why when the file cannot be read.
  ssize_t read(char* buffer, std::size_t size) override;
  const std::string& error_message() const { return message_; }
  // Whether a file, by device and inode number, is the one being followed
  // now.
  bool reads_file(dev_t device, ino_t inode) const;
  // Up to date each time `caught_up` is called.
  const follow_health& health() const { return health_; }

 private:
  // Opens the file under the name, if there is one. False on an error
  // other than its absence.
  bool open_current();
  // Blocks until something may have changed.
  bool wait();
  // Whether the file no longer holds what was read of it: it was
  // truncated, and maybe written again.
  bool rewritten();
  void start_again();
  bool watch_file();
  ssize_t fail(std::string message, int error);

  byte_source& before_;
  bool before_done_ = false;
  const std::string path_;
  std::string folder_, name_;
  const std::function<std::string()> caught_up_;
  const check refuse_;

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t offset_ = 0;
  // The first bytes read of the file, up to HEAD_KEPT of them.
  static constexpr std::size_t HEAD_KEPT = 64;
  std::string head_;
  bool regular_ = true;   // a named pipe is read to its end, not followed
  bool checked_ = false;  // the file's first bytes were looked at
  bool fresh_ = true;     // something was read since caught_up was called

  int inotify_ = -1;
  int folder_watch_ = -1;
  int file_watch_ = -1;
  // The folder of the file the name leads to, through its links, and the
  // file's name there.
  std::string target_folder_, target_name_;
  std::string watched_target_folder_;
  int target_watch_ = -1;
  bool polling_ = false;

  follow_health health_;

  std::string message_;
};

}  // namespace rpcsight
