#include "scan/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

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
// Room for the bytes read, then for a chunk that starts just before their
// end and for the padding promised after every line.
constexpr std::size_t BUFFER_SIZE = BLOCK_SIZE + MAX_PIECE + CHUNK + LINE_PADDING;

// The bits of positions [from, to) of a chunk, 0 <= from <= to <= 64.
std::uint64_t bits_between(std::size_t from, std::size_t to) {
  std::uint64_t below_to = to >= CHUNK ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & (~std::uint64_t{0} << from);
}

}  // namespace

fd_source::fd_source(int fd) : fd_(fd) {
#if defined(F_SETPIPE_SZ)
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
      fcntl(fd, F_GETPIPE_SZ) < static_cast<int>(PIPE_SIZE)) {
    // Failing is fine: the pipe keeps the size it had.
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(PIPE_SIZE));
  }
#endif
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
line_reader::line_reader(byte_source& source) : source_(source), buffer_(new char[BUFFER_SIZE]()) {}

line_reader::~line_reader() = default;

bool line_reader::start() {
  if (reads_ == 0) fill();
  return error_ == 0;
}

void line_reader::fill() {
  // Keep the unread tail: it is shorter than a piece, so this moves little.
  // It moves by whole chunks, so the line feeds found so far keep their
  // places within theirs.
  std::size_t shift = std::min(begin_ / CHUNK * CHUNK, chunk_);
  if (shift > 0) {
    std::memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
    end_ -= shift;
    nul_ -= shift;
    begin_ -= shift;
    chunk_ -= shift;
  }
  std::size_t room = BLOCK_SIZE + MAX_PIECE - end_;
  std::size_t want = FIRST_READ_SIZE;
  if (reads_ >= PAGE_SIZED_READS) want = BLOCK_SIZE;
  ++reads_;
  ssize_t n = source_.read(buffer_.get() + end_, std::min(room, want));
  if (n <= 0) {
    if (n < 0) error_ = errno;
    at_end_ = true;
    return;
  }
  bool nul_seen = nul_ < end_;
  std::size_t old_end = end_;
  end_ += static_cast<std::size_t>(n);
  if (!nul_seen) {
    const void* nul = std::memchr(buffer_.get() + nul_, '\0', end_ - nul_);
    nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.get()) : end_;
  }
  // The chunk being searched may have grown.
  if (old_end < chunk_ + CHUNK) {
    feeds_ |= line_feeds(buffer_.get() + chunk_) &
              bits_between(old_end - chunk_, std::min(end_ - chunk_, CHUNK));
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
      feeds_ = line_feeds(buffer_.get() + chunk_) & bits_between(0, std::min(end_ - chunk_, CHUNK));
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
    const char* start = buffer_.get() + begin_;
    begin_ += length;
    if (nul_ < begin_) {
      line = std::string_view(start, nul_ - (begin_ - length));
      const void* nul = std::memchr(buffer_.get() + begin_, '\0', end_ - begin_);
      nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.get()) : end_;
    } else {
      line = std::string_view(start, length);
    }
    return true;
  }
}

}  // namespace rpcsight
