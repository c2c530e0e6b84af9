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
//
// Past its first few reads, the log is read up to seven blocks ahead on a
// thread of its own, so that the system's copying of the bytes and the
// splitting of the lines overlap. A regular file's reads, their sizes and
// their order are the same either way.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stats/log_stats.h"

namespace rpcsight {

inline constexpr std::size_t LINE_PADDING = 128;

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to `size` bytes into `buffer`: the count, 0 at the end of input, or
  // -1 with errno set.
  virtual ssize_t read(char* buffer, std::size_t size) = 0;
  // Whether a read may wait for as long as some writer likes, as on a pipe
  // or a terminal. Such a source is read ahead only once readable() says a
  // read would not wait, so that a run that stops early never waits for a
  // writer; and its bytes are handed on as soon as no more are waiting.
  virtual bool reads_may_wait() const { return false; }
  // Whether a read would return at once, waiting up to `timeout_ms` for it.
  virtual bool readable(int /*timeout_ms*/) { return true; }
};

// An open file descriptor, closed with the source. Only read() is used, so
// pipes work as well as files.
class fd_source : public byte_source {
 public:
  // A pipe gets a larger buffer where the system allows it: a log piped
  // from a decompressor then arrives in fewer, larger reads.
  explicit fd_source(int fd);
  ~fd_source() override;
  fd_source(const fd_source&) = delete;
  fd_source& operator=(const fd_source&) = delete;
  ssize_t read(char* buffer, std::size_t size) override;
  bool reads_may_wait() const override { return !regular_; }
  bool readable(int timeout_ms) override;

 private:
  int fd_;
  bool regular_ = false;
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

// Line feeds are looked for 64 bytes at a time, in chunks that start at
// multiples of CHUNK in the buffer.
inline constexpr std::size_t CHUNK = 64;

// Bit i set: byte i of the CHUNK bytes at `p` is a line feed.
inline std::uint64_t line_feeds(const char* p) {
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < CHUNK; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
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

// The bits of positions [from, to) of a chunk, 0 <= from <= to <= 64.
inline std::uint64_t bits_between(std::size_t from, std::size_t to) {
  std::uint64_t below_to = to >= CHUNK ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & (~std::uint64_t{0} << from);
}

struct sse2_line_feeds {
  static std::uint64_t in(const char* p) { return line_feeds(p); }
};

// What a line says when it is read as a counter line,
// "<name>: <count> ... (<list>)". The reading of a line depends on its bytes
// alone; only where its figures go depends on the lines before it. So the
// lines of a block read ahead are studied on threads of their own, and the
// section readers take the facts instead of reading the line again.
struct line_facts {
  enum class list_form : std::uint8_t { none, usual, other };
  // Where the line starts and ends in its block's bytes.
  std::uint32_t start;
  std::uint32_t end;
  std::int32_t colon;  // the first colon's offset in the line, or -1
  std::int32_t paren;  // the offset of the list's parenthesis, or -1
  std::int32_t count;  // the figure after the colon
  // A list of the usual form has its values here; any other is for the
  // section reader to read.
  list_form form;
  std::array<std::uint16_t, NFS_PROC_COUNT> values;
};

// Finds the facts of `line`, which is followed by LINE_PADDING readable
// bytes. The start and end are the caller's.
using line_study = void (*)(std::string_view line, line_facts& facts);

class line_reader {
 public:
  // With a `study`, the lines of the blocks read ahead are studied with it
  // where the machine has the processors to spare.
  explicit line_reader(byte_source& source, line_study study = nullptr);
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line, valid until the next call; false at the end of input or
  // after a read error. `LineFeeds::in(p)` is line_feeds(p), perhaps built
  // for other vector instructions.
  template <typename LineFeeds = sse2_line_feeds>
  bool next(std::string_view& line) {
    // A studied line is where its facts say: it ends at the first line feed
    // after its start, is no longer than a piece and holds no NUL.
    if (facts_ != facts_end_ && facts_->start == begin_) {
      line = std::string_view(buffer_ + begin_, facts_->end - begin_);
      begin_ = facts_->end;
      line_facts_ = facts_++;
      search_behind_ = true;
      return true;
    }
    line_facts_ = nullptr;
    if (search_behind_) catch_up<LineFeeds>();
    // Most other lines end at a line feed in the chunk being searched or in
    // a whole chunk after it, and hold no NUL.
    for (;;) {
      if (feeds_ != 0) {
        std::size_t feed = chunk_ + static_cast<std::size_t>(std::countr_zero(feeds_));
        if (feed - begin_ >= LINE_BUFFER_SIZE - 1 || nul_ <= feed) break;
        feeds_ &= feeds_ - 1;
        line = std::string_view(buffer_ + begin_, feed + 1 - begin_);
        begin_ = feed + 1;
        return true;
      }
      if (chunk_ + 2 * CHUNK > end_) break;
      chunk_ += CHUNK;
      feeds_ = LineFeeds::in(buffer_ + chunk_);
    }
    return next_slowly(line);
  }

  // Makes the first read, so that a path that opens but cannot be read (a
  // directory, say) is found before anything else happens. False on error.
  bool start();

  // The errno of a failed read, or 0.
  int error() const { return error_; }

  // The facts of `line`, the last line handed out, when they were found
  // ahead of time; nullptr when they were not.
  const line_facts* facts_of(std::string_view line) const {
    return line_facts_ != nullptr && line.data() == buffer_ + line_facts_->start ? line_facts_
                                                                                  : nullptr;
  }

 private:
  // The bytes of one read, with room before them for the unfinished line of
  // the block before and the padding after them.
  struct block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // the bytes read into it
    bool last = false;     // the input ended after them, at its end or at an error
    int error = 0;         // the errno of the read that failed
    std::size_t nul = 0;   // where the first NUL read is in `bytes`, else their end
    // The facts of its lines, once `studied` is the block's number plus one.
    std::unique_ptr<line_facts[]> facts;
    std::size_t fact_count = 0;
    std::atomic<std::uint32_t> studied{0};
    // Changed, to wake the students waiting for it, when the block has been
    // read, when the reading is over and when the lines are no longer wanted.
    std::atomic<std::uint32_t> wake{0};
  };
  static constexpr std::uint32_t BLOCKS = 8;
  static constexpr unsigned MAX_STUDENTS = 6;

  bool next_slowly(std::string_view& line);
  // After studied lines, the search for line feeds goes on from the chunk
  // that holds begin_.
  template <typename LineFeeds>
  void catch_up() {
    search_behind_ = false;
    while (facts_ != facts_end_ && facts_->start < begin_) ++facts_;
    chunk_ = begin_ / CHUNK * CHUNK;
    feeds_ = LineFeeds::in(buffer_ + chunk_) &
             bits_between(begin_ - chunk_, std::min(end_ - chunk_, CHUNK));
  }
  void fill();
  enum class read_more { never, whole, ready };
  void read_block(block& into, std::size_t size, read_more more);
  void read_ahead();
  void start_threads();
  void study_blocks(std::uint32_t first);
  void study(block& b);
  void wake_students(block& b);
  void wake_all_students();
  void stop_students();
  block& block_at(std::uint32_t count) { return blocks_[count % BLOCKS]; }

  byte_source& source_;
  line_study study_;
  // Block number n (counted from 0) lives in blocks_[n % BLOCKS]. current_
  // is the one being split into lines; filled_ blocks have been read, and
  // the thread may read up to BLOCKS - 1 past current_.
  std::array<block, BLOCKS> blocks_;
  std::uint32_t current_ = 0;
  std::atomic<std::uint32_t> filled_{1};
  std::atomic<std::uint32_t> released_{0};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  // The studying threads: student i studies the blocks numbered
  // first + i, first + i + student_count_ and so on, from the first block
  // read ahead.
  std::array<std::thread, MAX_STUDENTS> students_;
  unsigned student_count_ = 0;
  std::atomic<bool> read_all_{false};
  // The facts of the current block's lines not yet handed out, and of the
  // line handed out last.
  const line_facts* facts_ = nullptr;
  const line_facts* facts_end_ = nullptr;
  const line_facts* line_facts_ = nullptr;
  // Whether lines were handed out from their facts since the search for
  // line feeds last went on.
  bool search_behind_ = false;
  char* buffer_ = nullptr;  // the current block's bytes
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
