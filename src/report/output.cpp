/*
 * Collects text in memory when there is no descriptor, and otherwise in a fixed buffer that is
 * written out when the next text does not fit or on flush(). printf() formats and hands its result
 * to write(), and both write() and flush() reach the descriptor through write_out(). The first
 * error stays in error_ and turns later writes into no-ops.
 */
#include "report/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rpcsight {

namespace {
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{64} * 1024;
}

output::output() = default;

output::output(int fd) : fd_(fd), buffer_(new char[OUTPUT_BUFFER_SIZE]) {}

// Does not flush: buffered text is lost unless flush() was called before.
output::~output() = default;

void output::write(std::string_view text) {
  if (error_ != 0) return;
  if (fd_ < 0) {
    text_.append(text);
    return;
  }
  if (buffered_ + text.size() > OUTPUT_BUFFER_SIZE) {
    // Earlier text must go out first to keep the order. The buffer is empty afterwards even on
    // failure, so a shorter text fits below.
    flush();
    if (text.size() >= OUTPUT_BUFFER_SIZE) {
      write_out(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
  buffered_ += text.size();
}

void output::printf(const char* format, ...) {
  // Report lines are short, but a label may be a whole line of the log.
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it is started again.
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  write(std::string_view(large.data(), static_cast<std::size_t>(n)));
}

bool output::flush() {
  if (fd_ >= 0 && buffered_ > 0) {
    std::size_t n = buffered_;
    buffered_ = 0;
    write_out(buffer_.get(), n);
  }
  return error_ == 0;
}

void output::write_out(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      // Interrupted before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      error_ = errno;
    } else {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
}

}  // namespace rpcsight
