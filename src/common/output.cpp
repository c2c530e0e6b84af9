// The buffered output of both programs, and its printf-like writing of
// the report's labels and figures (output.h).
#include "common/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/descriptor_io.h"

namespace rpcsight {

namespace {
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{64} * 1024;
}

output::output() = default;

output::output(int fd) : fd_(fd), buffer_(new char[OUTPUT_BUFFER_SIZE]) {}

// Nothing is flushed here: bytes still buffered are dropped, so the owner calls flush() first and
// looks at its result.
output::~output() = default;

void output::write(std::string_view text) {
  if (error_ != 0) return;
  if (fd_ < 0) {
    text_.append(text);
    return;
  }
  if (buffered_ + text.size() > OUTPUT_BUFFER_SIZE) {
    flush();
    // The buffer is empty by now, so a text that would fill it goes straight to the descriptor and
    // the order is kept. A shorter one fits and is copied below.
    if (text.size() >= OUTPUT_BUFFER_SIZE) {
      write_out(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
  buffered_ += text.size();
}

void output::write_spaces(std::size_t count) {
  static constexpr char SPACES[] = "                                ";
  while (count > 0) {
    const std::size_t n = std::min(count, sizeof SPACES - 1);
    write(std::string_view(SPACES, n));
    count -= n;
  }
}

void output::write_left_aligned(const char* text, std::size_t width) {
  const std::size_t length = std::strlen(text);
  write(std::string_view(text, length));
  if (length < width) write_spaces(width - length);
}

void output::write_figure(long value, std::size_t width) {
  // Digits from the last; the magnitude is taken unsigned, so that the
  // most negative value has one too.
  char text[24];
  // Filled backwards from here, without a terminating null. A 64-bit long takes at most 19 digits
  // and a sign, so 24 places are enough.
  char* const end = text + sizeof text;
  char* p = end;
  unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // The test comes last so that 0 still gets its one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  const auto length = static_cast<std::size_t>(end - p);
  // -7 in a width of 8 is 6 spaces and 2 characters; a figure wider than its column is written
  // whole.
  if (length < width) write_spaces(width - length);
  write(std::string_view(p, length));
}

void output::printf(const char* format, ...) {
  // Report lines are short, but a label may be a whole line of the log.
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  // The count leaves out the terminating null: 511 characters fit in the 512 bytes, 512 do not.
  if (static_cast<std::size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again.
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  write(std::string_view(large.data(), static_cast<std::size_t>(n)));
}

bool output::flush() {
  if (fd_ >= 0 && buffered_ > 0) {
    std::size_t n = buffered_;
    // Reset before the write and whatever its outcome, so that no byte is handed on twice.
    buffered_ = 0;
    write_out(buffer_.get(), n);
  }
  return error_ == 0;
}

void output::write_out(const char* data, std::size_t size) {
  if (error_ == 0) error_ = write_all(fd_, data, size);
}

}  // namespace rpcsight
