// Helpers of the scan's tests: a line as the reader hands it out, with the
// padding after it, and the rule of per-procedure lists written the plain
// way, with the platform's strtol and strchr.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight_test {

// A line followed by LINE_PADDING bytes that may be read, filled with
// `fill` so that a reading that looks past the line's end finds what could
// pass for more of it.
class padded_line {
 public:
  explicit padded_line(std::string_view text, std::string_view fill = "7") : size_(text.size()) {
    bytes_.assign(text);
    while (bytes_.size() < size_ + rpcsight::LINE_PADDING) bytes_.append(fill);
  }
  std::string_view text() const { return std::string_view(bytes_).substr(0, size_); }
  operator std::string_view() const { return text(); }

 private:
  std::string bytes_;
  std::size_t size_;
};

// The counts the list `text` adds; `lowered`, where given, tells whether a
// value was negative.
inline std::array<std::uint64_t, rpcsight::NFS_PROC_COUNT> plain_proc_counts(
    const std::string& text, bool* lowered = nullptr) {
  std::array<std::uint64_t, rpcsight::NFS_PROC_COUNT> counts{};
  const char* value = text.c_str();
  if (lowered != nullptr) *lowered = false;
  for (std::size_t k = 0;;) {
    const auto figure = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    counts[k] += static_cast<std::uint64_t>(static_cast<std::int64_t>(figure));
    if (lowered != nullptr && figure < 0) *lowered = true;
    const char* slash = std::strchr(value, '/');
    if (slash == nullptr || ++k == rpcsight::NFS_PROC_COUNT) return counts;
    value = slash + 1;
  }
}

}  // namespace rpcsight_test
