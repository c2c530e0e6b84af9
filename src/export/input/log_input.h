// The export's input: several logs read in order as one stream of bytes,
// oldest first as rotated logs are named, each one plain text or compressed
// with gzip, xz, zstd, bzip2 or lz4. A log's kind is told by its first bytes,
// not by its name, so a renamed or piped log reads the same (recognise.h
// tells them); anything that does not open with a known magic number is
// plain text and passes through unchanged. The stream holds exactly what the
// logs decompressed one after another hold: a log that does not end in a
// line feed runs on into the next one.
//
// A plain log is read straight into the reader's buffer, at the offsets and
// sizes the reader asks for; its first bytes are looked at without reading
// them where the log is a regular file. A compressed log is read in blocks
// of its own and decompressed straight into the reader's buffer.
//
// A log must be one of the monitor's: once a log of some bytes has been read
// through the scanner without a line of the log's grammar, the stream ends
// there, as it does on a read error (judge_logs_by()).
//
// A log that cannot be read at all fails the run before anything is read,
// where its first bytes can be looked at then (a regular file, or the
// first log): one that cannot be opened, one compressed in a format that is
// recognised but not read (lzip, say), and one whose window is over the
// decoders' limit. Any other failure ends the stream: a read error, damaged
// compressed data, and compressed data that ends before its end mark. What
// was read before it is still handed out first.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/decoder.h"
#include "export/input/progress_meter.h"
#include "export/input/recognise.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"

namespace rpcsight {

// open_all() keeps the first this many regular logs open, fewer where the
// process may not open that many more files: a log rotated while the run
// goes on is then still read whole and once, under its old name, as the
// run found it. Hundreds of rotated logs kept open would take a good part
// of the descriptors a process may have, so the regular logs past these are
// closed again once checked and opened again when their turn comes, and
// must then still be the same file. Logs that are not regular files (a
// named pipe, say) stay open whatever their number: their bytes would be
// lost with a descriptor closed.
inline constexpr std::size_t KEPT_OPEN_LOGS = 64;

// The descriptors that the logs kept open leave free beside those in use
// when open_all() begins: for the output file and its folder, the spool,
// standard descriptors that may have to be filled, a watch on the logs, a
// log opened again in its turn, and files the C library opens for a moment
// (a time zone, a message catalogue).
inline constexpr std::size_t DESCRIPTORS_LEFT_FREE = 12;

class log_input : public byte_source {
 public:
  // "-" among `paths` stands for standard input, `standard_input` (tests
  // give another descriptor; it is never closed); no paths at all stand for
  // standard input alone. A log named "-" is given as "./-".
  explicit log_input(std::vector<std::string> paths, int standard_input = STDIN_FILENO);
  ~log_input() override;
  log_input(const log_input&) = delete;
  log_input& operator=(const log_input&) = delete;

  // Opens every log and looks at the first bytes of the regular ones and
  // of the first, so that a log that is missing or cannot be read at all
  // fails the run before anything is written. False, with error_message()
  // naming the first such log, when there is one. Called by the first
  // read() if not before.
  bool open_all();

  // The bytes of one log at a time: 0 only after the last, -1 with errno
  // set once the stream has failed, and on every read after that. Damaged
  // and cut short compressed data set EIO, a log that cannot be read at all
  // ENOTSUP.
  ssize_t read(char* buffer, std::size_t size) override;

  // One line without the program's name, empty while all is well:
  //   cannot open "a.log": No such file or directory
  //   error reading "b.log.gz": damaged gzip data
  //   error reading standard input: unexpected end of compressed data
  //   error reading "c.log.lz": lzip data is not supported; read it with ...
  const std::string& error_message() const { return message_; }

  // How far the reading has come; the file's name is valid until the next
  // read. The total is known once open_all() has found every log a regular
  // file; standard input counts as unknown.
  progress_figures figures() const;

  // Brings `line` up to date after every read and clears it when the stream
  // ends or fails. A line that is never shown is not even told.
  void show_progress(progress_meter& line);

  // Judges each log, once its last byte has been read, by what the scanner
  // that reads the stream has counted into `tally` meanwhile, a fresh
  // tally: a log that holds some bytes and not one line of the log's
  // grammar, nor a line of a section begun before it, fails the stream:
  //   error reading "README": not a monitor log
  // An empty log is a log. A last line without a line feed runs on into the
  // next log, and counts with it.
  void judge_logs_by(const scan_tally& tally) { tally_ = &tally; }

  // The log that the byte at `offset` of the stream was read from, by its
  // place among the paths given; their count for a byte after all of them,
  // which whoever reads on after this input gave.
  std::size_t log_at(std::uint64_t offset) const;
  const std::string& path_of(std::size_t log) const { return logs_[log].path; }
  std::size_t log_count() const { return logs_.size(); }

  // Whether one of the logs, standard input included, is the file of this
  // device and inode number; known once open_all() has succeeded.
  bool reads_file(dev_t device, ino_t inode) const {
    return std::any_of(logs_.begin(), logs_.end(), [&](const log_file& log) {
      return log.device == device && log.inode == inode;
    });
  }

 private:
  struct log_file {
    std::string path;
    bool standard_input = false;
    bool regular = false;
    std::uint64_t size = 0;  // a regular file's, when it was checked
    int fd = -1;             // -1 while closed; standard input's is never kept here
    dev_t device = 0;
    ino_t inode = 0;
    // Where its bytes begin in the stream, once it has been begun.
    std::uint64_t stream_start = UINT64_MAX;
  };

  // A log's first bytes, as many as tell its format: HEAD_SIZE, or up to
  // SKIPPABLE_LIMIT more past skippable frames. Its room is kept from one
  // log to the next.
  struct log_head {
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    bool taken = false;  // read from the log, not just looked at
    recognised_format format;
  };

  int open_log(log_file& log, bool again);
  bool read_head(const log_file& log, int fd, bool look_only, log_head& head);
  bool readable(const log_file& log, const log_head& head);
  void release_last_kept(std::size_t before);
  bool begin_log();
  bool judged_a_log();
  void end_log();
  ssize_t read_plain(char* buffer, std::size_t size);
  ssize_t read_compressed(char* buffer, std::size_t size);
  ssize_t read_input();
  // One read of the current log's descriptor, its bytes counted.
  ssize_t read_log(void* buffer, std::size_t size);
  ssize_t fail(std::string message, int error);
  ssize_t fail_reading(const log_file& log, const recognised_format& format, decoded state);

  std::vector<log_file> logs_;
  int standard_input_;
  bool opened_ = false;

  // The log being read, logs_[current_], and its descriptor.
  std::size_t current_ = 0;
  bool in_log_ = false;
  int fd_ = -1;
  // The current log's first bytes; those that were taken are handed out,
  // or to the decoder, before the rest.
  log_head head_;
  std::size_t head_given_ = 0;
  // A compressed log's decoder; none for a plain one.
  std::unique_ptr<log_decoder> decoder_;
  bool decoded_all_ = false;
  // The compressed bytes read and not yet decompressed.
  std::unique_ptr<unsigned char[]> input_;
  std::size_t input_begin_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;

  // What the scanner had counted when the current log began.
  const scan_tally* tally_ = nullptr;
  std::uint64_t recognised_before_ = 0;
  bool began_in_section_ = false;

  std::uint64_t handed_out_ = 0;  // the stream's bytes so far
  std::uint64_t bytes_read_ = 0;
  std::uint64_t total_ = 0;
  bool total_known_ = false;

  std::string message_;
  int error_ = 0;
  progress_meter* progress_ = nullptr;
};

}  // namespace rpcsight
