// Where both programs write their output: buffered writes to a file
// descriptor, or a string in memory for tests.
//
// A failed write is remembered rather than reported here: the first error
// stops all further output and the caller decides what to tell the user.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rpcsight {

class output {
 public:
  // Collects everything written into text().
  output();
  // Buffers writes to `fd`, which stays open.
  explicit output(int fd);
  ~output();
  output(const output&) = delete;
  output& operator=(const output&) = delete;

  void write(std::string_view text);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // What printf("%-*s", width, text) and printf("%*ld", width, value)
  // write, without reading a format: a verbose report of a log of many
  // counters writes thousands of them.
  void write_left_aligned(const char* text, std::size_t width);
  void write_figure(long value, std::size_t width);
  // Writes out what is buffered; false once any write has failed.
  bool flush();

  // The errno of the first failed write, or 0.
  int error() const { return error_; }
  bool failed() const { return error_ != 0; }
  const std::string& text() const { return text_; }

 private:
  void write_spaces(std::size_t count);
  void write_out(const char* data, std::size_t size);

  int fd_ = -1;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::string text_;
};

}  // namespace rpcsight
