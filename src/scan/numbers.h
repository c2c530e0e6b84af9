// Decimal figures as the log's readers have always taken them: leading
// white space, an optional sign, then digits, the way strtol with base 10
// and scanf's %d read them. Written out here because they run for every
// figure of every line.
#pragma once

#include <cstdint>

namespace rpcsight {

inline bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Parses a figure at the start of [p, end). On success stores it in `value`
// and returns the position after its last digit; without a digit returns
// nullptr and leaves `value` alone. A value beyond 64 bits is held at the
// signed 64-bit limits, then cut to its low 32 bits, as the platform's
// conversion to int does.
inline const char* parse_figure(const char* p, const char* end, std::int32_t& value) {
  while (p != end && is_c_space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || static_cast<unsigned char>(*p - '0') > 9) return nullptr;
  // 2^63 is the largest magnitude that still means something: INT64_MIN.
  constexpr std::uint64_t LIMIT_TENTH = 922337203685477580ull;
  std::uint64_t magnitude = 0;
  bool saturated = false;
  do {
    unsigned digit = static_cast<unsigned char>(*p - '0');
    if (!saturated) {
      if (magnitude > LIMIT_TENTH || (magnitude == LIMIT_TENTH && digit > 8)) {
        saturated = true;
      } else {
        magnitude = magnitude * 10 + digit;
      }
    }
    ++p;
  } while (p != end && static_cast<unsigned char>(*p - '0') <= 9);

  std::uint64_t bits;  // two's complement of the signed 64-bit result
  if (negative) {
    bits = saturated ? (1ull << 63) : 0 - magnitude;
  } else {
    bits = (saturated || magnitude > INT64_MAX) ? static_cast<std::uint64_t>(INT64_MAX) : magnitude;
  }
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return p;
}

// strtol's reading of a figure: 0 when there is no digit.
inline std::int32_t figure_or_zero(const char* p, const char* end) {
  std::int32_t value = 0;
  parse_figure(p, end, value);
  return value;
}

// Adds a figure of the log to a count: negative figures lower it.
inline void add_figure(std::uint64_t& count, std::int32_t figure) {
  count += static_cast<std::uint64_t>(static_cast<std::int64_t>(figure));
}

}  // namespace rpcsight
