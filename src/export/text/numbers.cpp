// Counts, shares, rates and sizes as text, in the forms numbers.h gives.
#include "export/text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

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

void append_rate(std::string& out, double rate) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, rate).ptr;
  out.append(digits, end);
}

std::string format_size(std::uint64_t bytes) {
  static constexpr const char* UNITS[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  constexpr std::size_t LAST = std::size(UNITS) - 1;
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
  }
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (unit < LAST && value >= 1000) {
    value /= 1000;
    ++unit;
  }
  // What would round to 1000 is shown in the next unit up.
  if (value >= 999.5 && unit < LAST) {
    value /= 1000;
    ++unit;
  }
  std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
  return text;
}

}  // namespace rpcsight
