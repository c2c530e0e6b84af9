#include "export/text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rpcsight {

void append_count(std::string& out, std::uint64_t count, count_style style) {
  char digits[24];
  char* const end =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(count)).ptr;
  if (style == count_style::plain) {
    out.append(digits, end);
    return;
  }
  const char* next = digits;
  if (*next == '-') out += *next++;
  for (auto left = end - next; left > 0; --left) {
    out += *next++;
    if (left > 1 && (left - 1) % 3 == 0) out += ',';
  }
}

std::string count_text(std::uint64_t count, count_style style) {
  std::string text;
  append_count(text, count, style);
  return text;
}

void append_share(std::string& out, float share) {
  char digits[64];
  // From 2^23 on a single precision value is a whole number, which its
  // shortest form ("6.148915e+18") would not give back exactly: such a
  // share is written out in full, as the report's rounding prints it.
  if (std::fabs(share) >= 8388608.0f) {
    const int n = std::snprintf(digits, sizeof digits, "%.0f", static_cast<double>(share));
    out.append(digits, static_cast<std::size_t>(n));
    return;
  }
  const auto end = std::to_chars(digits, digits + sizeof digits, share).ptr;
  out.append(digits, end);
}

}  // namespace rpcsight
