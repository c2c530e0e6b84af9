// --follow: the export goes on reading the last log as the monitor appends
// to it. The older logs come first, read to their end as ever; then the
// followed log is read from its start and, at its end, waited on. Its file
// is opened when the run begins, with the older logs, so that a rotation
// while they are read loses nothing.
//
// The wait blocks in read() on an inotify descriptor (follow_watch.h), and
// on nothing else: no timer. On a network file system inotify hears only of
// what this machine does to the files.
//
// What a log's rotation does, as the followed log sees it:
// - renamed away, and a new file under its name: the old file is read on
//   until the new one has bytes, since a writer that has not reopened its
//   log yet writes on into the old one; then the old file is read to its
//   end once more, and then the new file from its start;
// - copied and truncated: read again from its start. It is told by its
//   size, shorter than what was read of it, or, where it has grown past
//   that again, by its first bytes, which are no longer those read;
// - removed, or not there yet at start: waited for under its name, its
//   folder too, and the folders above it, should they be gone.
// The bytes of all of them are one stream, so a line or an entry that a
// rotation cut in two is read once, whole. A name that comes to lead to
// something other than a regular file (a named pipe, a folder, a device)
// is not opened, and told of once: the follower waits for a regular file.
//
// Standard input, a named pipe and a device named as the followed log are
// read until their writer closes them, not followed: read() then gives 0.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scan/line_reader.h"

namespace rpcsight {

class log_watch;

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
  // other than a regular file, or a file that could not be opened.
  std::uint64_t errors = 0;
};

// A place in the followed log, as a state keeps it: the file, by its
// identity and by what it holds, and the offset in it.
struct log_place {
  static constexpr std::size_t HEAD_KEPT = 64;
  static constexpr std::size_t TAIL_SUMMED = 4096;

  bool in_file = false;  // false: no file of the followed log was there yet
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t offset = 0;
  // The file's first bytes, up to HEAD_KEPT of them, and a sum of the up to
  // TAIL_SUMMED bytes before the offset, by log_place_sum().
  std::string head;
  std::uint64_t tail_size = 0;
  std::uint64_t tail_sum = 0;
};

// The sum of a state: 64-bit FNV-1a, which tells damage, not tampering.
std::uint64_t log_place_sum(const char* bytes, std::size_t size,
                            std::uint64_t sum = 14695981039346656037ULL);

class followed_log : public byte_source {
 public:
  struct hooks {
    // Called each time everything written so far has been read and the
    // next read would wait, once for every time something new was read or
    // the health changed (and once at the first end). It may write output,
    // but not read; a message it returns ends the stream with that message.
    std::function<std::string()> caught_up;
    // Looks at the first bytes of every file that comes under the name and
    // returns a message when the file cannot be followed (a compressed
    // one); empty when it can.
    std::function<std::string(const char*, std::size_t)> refuse;
    // One line for the journal, without the program's name.
    std::function<void(const std::string&)> tell;
  };
  // `path` "-" is standard input, `standard_input`.
  followed_log(byte_source& before, std::string path, hooks hooks, int standard_input = 0);
  ~followed_log() override;
  followed_log(const followed_log&) = delete;
  followed_log& operator=(const followed_log&) = delete;

  // Opens the log under its name, if it is there, and sets up the watches,
  // as the run begins. False with error_message() saying why: a folder, a
  // compressed log, a file that cannot be opened, no inotify. Called by the
  // first read() if not before.
  bool start();
  // Whether the log is read until its writer closes it, as standard input,
  // a named pipe or a device is: no place in it can be kept.
  bool reads_a_stream() const { return stream_; }

  // After start(), instead of the older logs and the log's start: goes on
  // at `place`, where `followed` bytes of the followed log had been read,
  // with the health as it was. The place's file is looked for under the
  // name and, renamed away, beside it; the file under the name comes after
  // it. Empty when it can, with `found` the path of the file it goes on
  // in; otherwise why not, and nothing changed.
  std::string resume(const log_place& place, std::uint64_t followed, const follow_health& health,
                     std::string& found);

  // Never 0 while following a file: it waits instead. 0 at the end of a
  // stream. -1 with errno set and error_message() saying why when the log
  // cannot be read.
  ssize_t read(char* buffer, std::size_t size) override;
  const std::string& error_message() const { return message_; }

  // Whether a file, by device and inode number, is the one being followed
  // now.
  bool reads_file(dev_t device, ino_t inode) const;
  // Up to date each time `caught_up` is called.
  const follow_health& health() const { return health_; }

  // The place after the first `consumed` bytes this source handed out, and
  // how many bytes of the followed log come before it. False where no
  // place can be kept there: in the older logs, in a file before the one
  // read now, or in a stream.
  bool place_at(std::uint64_t consumed, log_place& place, std::uint64_t& followed) const;
  // How many bytes of the followed log come before the first `consumed`
  // bytes handed out end, counted on from a state resumed.
  std::uint64_t followed_at(std::uint64_t consumed) const {
    return followed_before_ +
           (before_done_ && consumed > before_bytes_ ? consumed - before_bytes_ : 0);
  }

 private:
  ssize_t read_stream(char* buffer, std::size_t size);
  ssize_t read_file(char* buffer, std::size_t size);
  // At the end of the file read: whether it was rewritten, or its time is
  // over and the next one is due. True when there is more to read now.
  bool look_again();
  bool take_waiting();
  bool open_named(bool at_start);
  bool name_unreadable(int error, bool at_start);
  void refuse_name(const std::string& what, bool error);
  void set_readable(bool readable);
  bool rewritten() const;
  void start_again();
  bool begin_file(int fd, const struct stat& st, std::uint64_t offset);
  bool check_first_bytes(const char* bytes, std::size_t size);
  std::string find_place(const log_place& place, int& fd, struct stat& st,
                         std::string& found) const;
  ssize_t fail(std::string message, int error);
  bool stop(std::string message, int error);

  byte_source& before_;
  bool before_done_ = false;
  std::uint64_t before_bytes_ = 0;
  const std::string path_;
  std::string folder_, name_;
  hooks hooks_;
  const int standard_input_;
  bool started_ = false;
  bool stream_ = false;  // standard input, a named pipe or a device

  // The file read now.
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::string head_;      // its first bytes, up to HEAD_KEPT of them
  bool checked_ = false;  // the file's first bytes were looked at
  // Where its bytes begin among those handed out, and at what offset.
  std::uint64_t file_begins_ = 0;
  std::uint64_t file_offset_ = 0;
  std::uint64_t handed_out_ = 0;
  // Bytes of the followed log before this run's first.
  std::uint64_t followed_before_ = 0;

  // The file that has come under the name, read once it has bytes.
  int waiting_fd_ = -1;
  dev_t waiting_device_ = 0;
  ino_t waiting_inode_ = 0;
  bool draining_ = false;  // the file read now is being read to its end

  // What was told of the name, so that it is told once: "" while the name
  // leads to a regular file that reads.
  std::string told_;
  // A missing name not told yet, as events were there to be read first.
  bool told_later_ = false;
  bool fresh_ = true;  // something was read since caught_up was called
  // The queued events were taken since the file last gave bytes.
  bool looked_again_ = false;

  std::unique_ptr<log_watch> watch_;
  follow_health health_;
  std::string message_;
};

}  // namespace rpcsight
