// Reads the log through one buffer and hands out its lines in place, each at
// most LINE_BUFFER_SIZE - 1 bytes up to and including a line feed; a longer
// line comes out as several pieces, each one a line of its own.
//
// A line's text ends at its first NUL byte; the bytes after it, up to the
// line's end, are passed over with it and never read as a line of their
// own.
//
// Every line handed out is followed by at least LINE_PADDING bytes that may
// be read, though they mean nothing: the readers of a line may load whole
// vectors at a time.
//
// The buffer is taken once and reused for the whole log. Reads land at the
// same place within a page as their offset in the file, so that the
// system's copy out of its page cache has its source and its destination
// aligned alike; the unfinished line of one read is moved to just before
// the next.
#pragma once

#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_SSE2)
#include <emmintrin.h>
#endif

namespace rpcsight {

// One line of the log is at most LINE_BUFFER_SIZE - 1 bytes long.
inline constexpr std::size_t LINE_BUFFER_SIZE = 8192;
inline constexpr std::size_t LINE_PADDING = 128;

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to `size` bytes into `buffer`: the count, 0 at the end of input, or
  // -1 with errno set.
  virtual ssize_t read(char* buffer, std::size_t size) = 0;
};

// An open file descriptor, closed with the source. Only read() is used, so
// pipes work as well as files.
class fd_source : public byte_source {
 public:
  explicit fd_source(int fd) : fd_(fd) {}
  ~fd_source() override;
  fd_source(const fd_source&) = delete;
  fd_source& operator=(const fd_source&) = delete;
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
  // Takes the buffer, which may throw std::bad_alloc; nothing is read yet.
  explicit line_reader(byte_source& source);
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // Makes the first read, so that a path that opens but cannot be read (a
  // directory, say) is found before anything else happens. False on error.
  bool start();

  // The next line, valid until the next call; false at the end of input or
  // after a read error.
  bool next(std::string_view& line) { return next_found_by<line_feeds>(line); }

  // Line feeds are looked for CHUNK bytes at a time, in chunks that start
  // at multiples of CHUNK in the buffer.
  static constexpr std::size_t CHUNK = 64;

  // The same as next(), with the line feeds of each chunk found by FEEDS,
  // which sets bit i when byte i of the CHUNK bytes at its argument is a
  // line feed: the search of a vector build, which calls this where it
  // runs (avx512/line_feeds_avx512.h).
  template <std::uint64_t (*FEEDS)(const char*)>
  [[gnu::always_inline]] bool next_found_by(std::string_view& line) {
    // Most lines end at a line feed in the chunk being searched or in a
    // whole chunk after it, and hold no NUL.
    for (;;) {
      if (feeds_ != 0) {
        const std::size_t feed = chunk_ + static_cast<unsigned>(std::countr_zero(feeds_));
        if (feed >= limit_) [[unlikely]]
          break;
        feeds_ &= feeds_ - 1;
        line = std::string_view(buffer_ + begin_, feed + 1 - begin_);
        begin_ = feed + 1;
        return true;
      }
      if (chunk_ + 2 * CHUNK > end_) [[unlikely]]
        break;
      chunk_ += CHUNK;
      feeds_ = FEEDS(buffer_ + chunk_);
    }
    // The slow path hands its line back by value, so that the caller's
    // line never has to live in memory.
    line = next_slowly();
    return line.data() != nullptr;
  }

  // The errno of a failed read, or 0.
  int error() const { return error_; }

  // The bytes read from the source so far, the last of them maybe not yet
  // handed out in lines.
  std::uint64_t bytes_read() const { return bytes_read_; }
  // The bytes of the lines handed out so far.
  std::uint64_t bytes_handed_out() const { return bytes_read_ - (end_ - begin_); }

  // Where the lines handed out so far end in the stream: the offset of the
  // first byte not yet handed out.
  std::uint64_t lines_end() const { return bytes_read_ - (end_ - begin_); }

  // The most a single read asks for: enough that a read's own cost is small
  // beside the work on its lines, and little enough that the bytes read are
  // still in the processor's cache when their lines are read.
  static constexpr std::size_t READ_SIZE = std::size_t{128} * 1024;

 private:
  // Bit i set: byte i of the CHUNK bytes at `p` is a line feed. The
  // portable search, with SSE2 where the build has it.
  static std::uint64_t line_feeds(const char* p) {
#if defined(RPCSIGHT_SSE2)
    const __m128i feed = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < CHUNK; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      mask |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))))
              << i;
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < CHUNK; ++i) {
      if (p[i] == '\n') mask |= std::uint64_t{1} << i;
    }
    return mask;
#endif
  }

  // The next line, or a view with no data at the end of input.
  [[gnu::noinline]] std::string_view next_slowly();
  [[gnu::noinline]] void fill();

  struct page_aligned_delete {
    void operator()(char* p) const;
  };

  byte_source& source_;
  std::unique_ptr<char, page_aligned_delete> storage_;
  char* buffer_;
  std::size_t begin_;  // first byte not handed out
  std::size_t end_;    // end of the bytes read
  std::size_t nul_;    // first NUL at or after begin_, or end_ if none
  // No line feed before it ends a line that holds a NUL or is longer than
  // a piece: it is at most nul_ and at most a piece past begin_. The lines
  // handed out in place move begin_ on but leave it, which only makes it
  // stricter than it need be; it is set anew on the slow path, so that one
  // comparison a line is all the fast path needs.
  std::size_t limit_;
  // The chunk being searched for line feeds, and the line feeds in it at
  // or after begin_ and before end_.
  std::size_t chunk_;
  std::uint64_t feeds_ = 0;
  std::uint64_t bytes_read_ = 0;
  bool started_ = false;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace rpcsight
