// Reads the log in large blocks and hands out its lines in place, each at
// most LINE_BUFFER_SIZE - 1 bytes up to and including a line feed; a longer
// line comes out as several pieces, each one a line of its own.
//
// A line's text ends at its first NUL byte, as the text of a C string read
// from the log always has; the bytes after it, up to the line's end, are
// passed over with it.
//
// Every line handed out is followed by at least LINE_PADDING bytes that may
// be read, though they mean nothing: the readers of a line may load whole
// vectors at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace rpcsight {

inline constexpr std::size_t LINE_PADDING = 128;

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to `size` bytes into `buffer`: the count, 0 at the end of input, or
  // -1 with errno set.
  virtual ssize_t read(char* buffer, std::size_t size) = 0;
};

// An open file descriptor. Only read() is used, so pipes work as well as
// files.
class fd_source : public byte_source {
 public:
  // A pipe gets a larger buffer where the system allows it: a log piped
  // from a decompressor then arrives in fewer, larger reads.
  explicit fd_source(int fd);
  ssize_t read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

// Bytes in memory, handed out in reads of at most `step` bytes so that tests
// can cut the input anywhere.
class string_source : public byte_source {
 public:
  explicit string_source(std::string_view data, std::size_t step = SIZE_MAX)
      : data_(data), step_(step) {}
  ssize_t read(char* buffer, std::size_t size) override;

 private:
  std::string_view data_;
  std::size_t step_;
};

class line_reader {
 public:
  explicit line_reader(byte_source& source);
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line, valid until the next call; false at the end of input or
  // after a read error.
  bool next(std::string_view& line);

  // Makes the first read, so that a path that opens but cannot be read (a
  // directory, say) is found before anything else happens. False on error.
  bool start();

  // The errno of a failed read, or 0.
  int error() const { return error_; }

 private:
  void fill();

  byte_source& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // end of the bytes read
  std::size_t nul_ = 0;    // first NUL at or after begin_, or end_ if none
  // The 64-byte chunk being searched for line feeds, and the line feeds in
  // it at or after begin_ and before end_.
  std::size_t chunk_ = 0;
  std::uint64_t feeds_ = 0;
  std::size_t reads_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace rpcsight
