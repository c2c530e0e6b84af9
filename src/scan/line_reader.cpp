#include "scan/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "stats/log_stats.h"

namespace rpcsight {

namespace {

constexpr std::size_t MAX_PIECE = LINE_BUFFER_SIZE - 1;
constexpr std::size_t BLOCK_SIZE = std::size_t{256} * 1024;
// Reads start at one page, so a short log is read in page-sized steps as by
// any buffered reader, and grow to whole blocks for long ones.
constexpr std::size_t FIRST_READ_SIZE = 4096;
constexpr std::size_t PAGE_SIZED_READS = 8;
constexpr std::size_t PIPE_SIZE = std::size_t{1} << 20;
// How long the reading thread waits for a pipe's writer before it looks
// whether the lines are still wanted: the longest a run that stops early
// waits for it.
constexpr int STOP_CHECK_MS = 20;
// Room before a block's bytes for the unfinished line of the block before,
// which is always shorter than a piece; a whole number of chunks, so that
// the bytes read start on a chunk.
constexpr std::size_t TAIL_ROOM = (MAX_PIECE + CHUNK) / CHUNK * CHUNK;
// Then room for the bytes read, for a chunk that starts just before their
// end and for the padding promised after every line.
constexpr std::size_t BLOCK_BYTES = TAIL_ROOM + BLOCK_SIZE + CHUNK + LINE_PADDING;
// The lines of a block studied at most: enough for lines of 32 bytes on
// average. The lines past them are read as if they had not been studied.
constexpr std::size_t MAX_FACTS = 8192;

// Whether block number a comes after block number b, the numbers running
// on past 2^32.
bool is_after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }


}  // namespace

fd_source::fd_source(int fd) : fd_(fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return;
  regular_ = S_ISREG(st.st_mode);
#if defined(F_SETPIPE_SZ)
  if (S_ISFIFO(st.st_mode) &&
      fcntl(fd, F_GETPIPE_SZ) < static_cast<int>(PIPE_SIZE)) {
    // Failing is fine: the pipe keeps the size it had.
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(PIPE_SIZE));
  }
#endif
}

fd_source::~fd_source() {
  if (fd_ >= 0) ::close(fd_);
}

bool fd_source::readable(int timeout_ms) {
  pollfd wanted{fd_, POLLIN, 0};
  // An error of poll itself is left for the read to report.
  const int ready = ::poll(&wanted, 1, timeout_ms);
  return ready != 0 && !(ready < 0 && errno == EINTR);
}

ssize_t fd_source::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t string_source::read(char* buffer, std::size_t size) {
  std::size_t n = std::min({size, step_, data_.size()});
  std::memcpy(buffer, data_.data(), n);
  data_.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

// Zeroed, so that the padding after the last bytes read is never undefined.
// Block 0 stands for the bytes before the first read: there are none.
line_reader::line_reader(byte_source& source, line_study study) : source_(source), study_(study) {
  for (block& b : blocks_) b.bytes.reset(new char[BLOCK_BYTES]());
  buffer_ = blocks_[0].bytes.get();
  begin_ = end_ = nul_ = TAIL_ROOM;
  chunk_ = TAIL_ROOM - CHUNK;
}

line_reader::~line_reader() {
  if (reader_.joinable()) {
    // Wakes the threads if they wait for a block; a read begun returns at
    // once, and a block begun is soon studied.
    stopping_.store(true, std::memory_order_relaxed);
    released_.fetch_add(1, std::memory_order_release);
    released_.notify_one();
    wake_all_students();
    reader_.join();
    for (unsigned i = 0; i < student_count_; ++i) students_[i].join();
  }
}

bool line_reader::start() {
  if (reads_ == 0) fill();
  return error_ == 0;
}

// One read into `into`; or as many as fill it up to `size` bytes or reach
// the end of input, `whole`; or as many as find bytes waiting, `ready`.
void line_reader::read_block(block& into, std::size_t size, read_more more) {
  char* bytes = into.bytes.get() + TAIL_ROOM;
  into.size = 0;
  into.last = false;
  into.error = 0;
  do {
    ssize_t n = source_.read(bytes + into.size, size - into.size);
    if (n <= 0) {
      into.last = true;
      if (n < 0) into.error = errno;
      break;
    }
    into.size += static_cast<std::size_t>(n);
  } while (into.size < size &&
           (more == read_more::whole || (more == read_more::ready && source_.readable(0))));
  const void* nul = std::memchr(bytes, '\0', into.size);
  into.nul = TAIL_ROOM + (nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                              : into.size);
}

// The reading thread: fills every block after those read so far, up to the
// end of input or the first error, each one the lines no longer use.
void line_reader::read_ahead() {
  // A source that gives less than asked without waiting, as a test's may,
  // is read on to fill the block, so that the threads do not take turns at
  // every read. One that may wait is read on only while bytes are waiting
  // in it: its writer may have nothing more to say for a while.
  const bool may_wait = source_.reads_may_wait();
  for (std::uint32_t count = filled_.load(std::memory_order_relaxed);; ++count) {
    for (;;) {
      const std::uint32_t released = released_.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_relaxed)) return;
      if (count - released < BLOCKS) break;
      released_.wait(released, std::memory_order_acquire);
    }
    if (may_wait) {
      while (!source_.readable(STOP_CHECK_MS)) {
        if (stopping_.load(std::memory_order_relaxed)) return;
      }
    }
    block& into = block_at(count);
    read_block(into, BLOCK_SIZE, may_wait ? read_more::ready : read_more::whole);
    const bool last = into.last;
    filled_.store(count + 1, std::memory_order_release);
    filled_.notify_one();
    if (student_count_ > 0) wake_students(into);
    if (last) {
      // Only after the last block counts as read: a student that finds the
      // reading over finds every block there is.
      read_all_.store(true, std::memory_order_release);
      wake_all_students();
      return;
    }
  }
}

void line_reader::wake_students(block& b) {
  b.wake.fetch_add(1, std::memory_order_release);
  // Two students may wait on one block: for it, and for the next block
  // read into it.
  b.wake.notify_all();
}

void line_reader::wake_all_students() {
  for (block& b : blocks_) wake_students(b);
}

// Ends the studying threads started so far; the blocks are then read
// without being studied.
void line_reader::stop_students() {
  stopping_.store(true, std::memory_order_relaxed);
  wake_all_students();
  for (std::thread& student : students_) {
    if (student.joinable()) student.join();
  }
  student_count_ = 0;
  stopping_.store(false, std::memory_order_relaxed);
}

// A studying thread: studies every block numbered first, first + students,
// and so on that is read, until the input or the lines' reading ends.
void line_reader::study_blocks(std::uint32_t first) {
  for (std::uint32_t count = first;; count += student_count_) {
    std::atomic<std::uint32_t>& wake = block_at(count).wake;
    for (;;) {
      // A wake after this load ends the wait at once: nothing that happens
      // after it is missed.
      const std::uint32_t seen = wake.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_relaxed)) return;
      // Whether the reading is over is asked first: once it is, the count of
      // blocks read is final, and a block not among them will never be read.
      const bool read_all = read_all_.load(std::memory_order_acquire);
      if (is_after(filled_.load(std::memory_order_acquire), count)) break;
      if (read_all) return;
      wake.wait(seen, std::memory_order_acquire);
    }
    // Once studied, the block may be read on, given back and read into
    // again at once: nothing of it is looked at after.
    block& b = block_at(count);
    const bool last = b.last;
    study(b);
    b.studied.store(count + 1, std::memory_order_release);
    b.studied.notify_all();
    if (last) return;
  }
}

// The facts of every whole line of the block's own bytes. The first line
// is left out, being the end of one that began before, and so are lines
// longer than a piece, which come out in pieces, and lines from the first
// NUL on, which come out cut short.
void line_reader::study(block& b) {
  b.fact_count = 0;
  const char* bytes = b.bytes.get();
  const std::size_t stop = std::min(TAIL_ROOM + b.size, b.nul);
  // The line feeds are found a chunk at a time, as the lines' reading
  // does; the chunks start at TAIL_ROOM, a whole number of chunks in.
  std::size_t start = SIZE_MAX;  // none yet: the first line is left out
  for (std::size_t chunk = TAIL_ROOM; chunk < stop; chunk += CHUNK) {
    std::uint64_t feeds = line_feeds(bytes + chunk) & bits_between(0, std::min(stop - chunk, CHUNK));
    for (; feeds != 0; feeds &= feeds - 1) {
      const std::size_t end = chunk + static_cast<std::size_t>(std::countr_zero(feeds)) + 1;
      if (start != SIZE_MAX && end - start <= MAX_PIECE) {
        if (b.fact_count == MAX_FACTS) return;
        line_facts& facts = b.facts[b.fact_count++];
        facts.start = static_cast<std::uint32_t>(start);
        facts.end = static_cast<std::uint32_t>(end);
        study_(std::string_view(bytes + start, end - start), facts);
      }
      start = end;
    }
  }
}

// Starts the reading thread, and the studying ones where there are
// processors to spare for them.
void line_reader::start_threads() {
  const std::uint32_t first = filled_.load(std::memory_order_relaxed);
  const unsigned processors = std::thread::hardware_concurrency();
  const unsigned wanted =
      study_ == nullptr || processors <= 2 ? 0 : std::min(MAX_STUDENTS, processors - 2);
  if (wanted > 0) {
    for (block& b : blocks_) {
      if (!b.facts) b.facts.reset(new line_facts[MAX_FACTS]());
    }
  }
  // Every block must find its student, or none is studied.
  try {
    student_count_ = wanted;
    for (unsigned i = 0; i < wanted; ++i) {
      students_[i] = std::thread(&line_reader::study_blocks, this, first + i);
    }
  } catch (const std::system_error&) {
    stop_students();
  }
  try {
    reader_ = std::thread(&line_reader::read_ahead, this);
  } catch (const std::system_error&) {
    // Without a thread the blocks are read here, as before, and not studied.
    stop_students();
  }
}

void line_reader::fill() {
  const std::uint32_t next = current_ + 1;
  if (reader_.joinable()) {
    filled_.wait(next, std::memory_order_acquire);
    if (student_count_ > 0) {
      std::atomic<std::uint32_t>& studied = block_at(next).studied;
      for (std::uint32_t seen; (seen = studied.load(std::memory_order_acquire)) != next + 1;) {
        studied.wait(seen, std::memory_order_acquire);
      }
    }
  } else {
    read_block(block_at(next), reads_ < PAGE_SIZED_READS ? FIRST_READ_SIZE : BLOCK_SIZE,
               read_more::never);
    ++reads_;
    filled_.store(next + 1, std::memory_order_relaxed);
  }
  block& b = block_at(next);
  if (b.last) {
    error_ = b.error;
    at_end_ = true;
  }
  if (b.size == 0) return;
  // The unread tail holds no line feed and is shorter than a piece: it goes
  // just before the new bytes, and the search goes on with them.
  const std::size_t tail = end_ - begin_;
  char* bytes = b.bytes.get();
  std::memcpy(bytes + TAIL_ROOM - tail, buffer_ + begin_, tail);
  nul_ = nul_ < end_ ? TAIL_ROOM - tail + (nul_ - begin_) : b.nul;
  buffer_ = bytes;
  begin_ = TAIL_ROOM - tail;
  end_ = TAIL_ROOM + b.size;
  chunk_ = TAIL_ROOM - CHUNK;
  feeds_ = 0;
  search_behind_ = false;
  current_ = next;
  const bool studied = reader_.joinable() && student_count_ > 0;
  facts_ = studied ? b.facts.get() : nullptr;
  facts_end_ = studied ? facts_ + b.fact_count : nullptr;
  if (reader_.joinable()) {
    released_.store(next, std::memory_order_release);
    released_.notify_one();
  } else if (reads_ == PAGE_SIZED_READS && !at_end_) {
    released_.store(next, std::memory_order_relaxed);
    start_threads();
  }
}

bool line_reader::next_slowly(std::string_view& line) {
  for (;;) {
    std::size_t length;
    if (feeds_ != 0) {
      std::size_t feed = chunk_ + static_cast<std::size_t>(std::countr_zero(feeds_));
      length = feed + 1 - begin_;
      if (length <= MAX_PIECE) {
        feeds_ &= feeds_ - 1;
      } else {
        length = MAX_PIECE;  // a piece of a long line; its line feed stays
      }
    } else if (chunk_ + CHUNK < end_) {
      // No line feed in this chunk: look in the next one.
      chunk_ += CHUNK;
      feeds_ = line_feeds(buffer_ + chunk_) & bits_between(0, std::min(end_ - chunk_, CHUNK));
      if (feeds_ == 0 && chunk_ - begin_ >= MAX_PIECE) {
        length = MAX_PIECE;
      } else {
        continue;
      }
    } else if (end_ - begin_ >= MAX_PIECE || (at_end_ && end_ > begin_ && error_ == 0)) {
      // A line cut short by a read error is lost, as with any buffered
      // reader; one cut short by the end of input is a line.
      length = std::min(end_ - begin_, MAX_PIECE);
    } else if (at_end_) {
      return false;
    } else {
      fill();
      continue;
    }
    const char* start = buffer_ + begin_;
    begin_ += length;
    if (nul_ < begin_) {
      line = std::string_view(start, nul_ - (begin_ - length));
      const void* nul = std::memchr(buffer_ + begin_, '\0', end_ - begin_);
      nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_) : end_;
    } else {
      line = std::string_view(start, length);
    }
    return true;
  }
}

}  // namespace rpcsight
