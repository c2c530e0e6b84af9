// The line reader: its buffer, its reads of the source and the slow path of
// its lines, where a line is long, holds a NUL or runs past the bytes read.
#include "scan/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/descriptor_io.h"

namespace rpcsight {

namespace {

constexpr std::size_t MAX_PIECE = LINE_BUFFER_SIZE - 1;
constexpr std::size_t PAGE = 4096;
// Room before the bytes read for the unfinished line of the read before,
// which is always shorter than a piece; whole pages, so that the bytes read
// start on one.
constexpr std::size_t TAIL_ROOM = (MAX_PIECE + PAGE) / PAGE * PAGE;
// Then room for one read, for a chunk that starts just before its end and
// for the padding promised after every line.
constexpr std::size_t STORAGE_SIZE = TAIL_ROOM + line_reader::READ_SIZE + 64 + LINE_PADDING;
constexpr std::size_t READ_END = TAIL_ROOM + line_reader::READ_SIZE;

// The bits of positions [from, to) of a chunk, 0 <= from <= to <= 64.
std::uint64_t bits_between(std::size_t from, std::size_t to) {
  const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & (~std::uint64_t{0} << from);
}

}  // namespace

fd_source::~fd_source() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t fd_source::read(char* buffer, std::size_t size) { return read_some(fd_, buffer, size); }

ssize_t string_source::read(char* buffer, std::size_t size) {
  const std::size_t n = std::min({size, step_, data_.size()});
  std::memcpy(buffer, data_.data(), n);
  data_.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

void line_reader::page_aligned_delete::operator()(char* p) const {
  ::operator delete[](p, std::align_val_t{PAGE});
}

// Zeroed, so that the padding after the last bytes read is never undefined.
line_reader::line_reader(byte_source& source)
    : source_(source),
      storage_(static_cast<char*>(::operator new[](STORAGE_SIZE, std::align_val_t{PAGE}))),
      buffer_(storage_.get()),
      begin_(TAIL_ROOM),
      end_(TAIL_ROOM),
      nul_(TAIL_ROOM),
      limit_(TAIL_ROOM),
      chunk_(TAIL_ROOM) {
  std::memset(buffer_, 0, STORAGE_SIZE);
}

bool line_reader::start() {
  if (!started_) fill();
  return error_ == 0;
}

// Reads on after the bytes not yet handed out, which hold no line feed and
// are shorter than a piece. While at least half a read's room is left after
// them, as after the short reads of a pipe, the read lands right there;
// otherwise they move to just before the page offset that the next byte of
// the log has, and the read fills the rest of the buffer.
void line_reader::fill() {
  started_ = true;
  if (READ_END - end_ < READ_SIZE / 2) {
    const std::size_t tail = end_ - begin_;
    const bool nul_in_tail = nul_ < end_;
    const std::size_t nul_offset = nul_ - begin_;
    const std::size_t to = TAIL_ROOM + (end_ - TAIL_ROOM) % PAGE;
    std::memmove(buffer_ + to - tail, buffer_ + begin_, tail);
    begin_ = to - tail;
    end_ = to;
    nul_ = nul_in_tail ? begin_ + nul_offset : end_;
  }
  ssize_t n = source_.read(buffer_ + end_, READ_END - end_);
  if (n <= 0) {
    at_end_ = true;
    if (n < 0) error_ = errno;
    n = 0;
  }
  const std::size_t read = static_cast<std::size_t>(n);
  bytes_read_ += read;
  if (nul_ == end_) {
    const void* nul = std::memchr(buffer_ + end_, '\0', read);
    nul_ = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_)
                          : end_ + read;
  }
  // The search goes on in the chunk that holds the first new byte; the
  // bytes before it there are either not handed out, and hold no line
  // feed, or already handed out.
  chunk_ = end_ / CHUNK * CHUNK;
  end_ += read;
  feeds_ = line_feeds(buffer_ + chunk_) &
           bits_between(begin_ > chunk_ ? begin_ - chunk_ : 0, std::min(end_ - chunk_, CHUNK));
}

std::string_view line_reader::next_slowly() {
  for (;;) {
    std::size_t length;
    if (feeds_ != 0) {
      const std::size_t feed = chunk_ + static_cast<std::size_t>(std::countr_zero(feeds_));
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
      return {};
    } else {
      fill();
      continue;
    }
    const char* start = buffer_ + begin_;
    begin_ += length;
    std::string_view line(start, length);
    if (nul_ < begin_) {
      line = line.substr(0, nul_ - (begin_ - length));
      const void* nul = std::memchr(buffer_ + begin_, '\0', end_ - begin_);
      nul_ =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_) : end_;
    }
    limit_ = std::min(nul_, begin_ + MAX_PIECE);
    return line;
  }
}

}  // namespace rpcsight
