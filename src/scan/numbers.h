// Decimal figures as the log's readers take them: leading white space, an
// optional sign, then digits, read to the same value as strtol with base 10
// and scanf's %d read them. Written out here because they run for every
// figure of every line.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_SSE2)
#include <emmintrin.h>
#endif

namespace rpcsight {

inline bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace detail {

// Eight bytes with the first in the lowest position, whatever the machine.
inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// How many of the eight bytes of `x`, first byte lowest, are decimal
// digits before the first one that is not.
inline unsigned leading_digits(std::uint64_t x) {
  // A digit has the high nibble 3 and stays so when 6 is added. A carry out
  // of a byte can only come from a non-digit, so it never spoils the bytes
  // below the first non-digit, which are all that is looked at.
  constexpr std::uint64_t HIGH = 0xF0F0F0F0F0F0F0F0ull, THREES = 0x3030303030303030ull;
  std::uint64_t not_digit = ((x & HIGH) ^ THREES) | (((x + 0x0606060606060606ull) & HIGH) ^ THREES);
  return not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// The value of the first `n` (1 to 7) bytes of `x`, all digits.
inline std::uint32_t digits_value(std::uint64_t x, unsigned n) {
  // Drop the bytes after the digits and move the digits up, so that the
  // eight-digit conversion sees leading zeros.
  std::uint64_t d = (x - 0x3030303030303030ull) << (8 * (8 - n));
  d = d * 10 + (d >> 8);
  d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(d);
}

// The same for 1 to 4 digits, in 32 bits.
inline std::uint32_t short_digits_value(std::uint64_t x, unsigned n) {
  std::uint32_t d = (static_cast<std::uint32_t>(x) - 0x30303030u) << (8 * (4 - n));
  d = d * 10 + (d >> 8);  // the pairs of digits, in bytes 0 and 2
  return (d & 0xFF) * 100 + (d >> 16 & 0xFF);
}

// The value of the last `n` (1 to 7) bytes of `x`, all digits.
inline std::uint32_t digits_value_at_top(std::uint64_t x, unsigned n) {
  return digits_value(x >> (8 * (8 - n)), n);
}

inline const char* skip_c_space(const char* p, const char* end) {
  // Figures are often right-aligned behind long runs of spaces.
  while (end - p >= 8) {
    std::uint64_t other = load8(p) ^ 0x2020202020202020ull;
    if (other != 0) {
      p += std::countr_zero(other) / 8;
      break;
    }
    p += 8;
  }
  while (p != end && is_c_space(*p)) ++p;
  return p;
}

// Reads a run of one to seven digits at `p` with one load. Returns its end
// and stores its value, or returns nullptr when the eight bytes at `p` are
// not all inside [p, end) or do not start with such a run.
inline const char* short_digits(const char* p, const char* end, std::uint32_t& magnitude) {
  if (end - p < 8) return nullptr;
  std::uint64_t x = load8(p);
  unsigned n = leading_digits(x);
  if (n - 1 >= 7) return nullptr;
  magnitude = digits_value(x, n);
  return p + n;
}

}  // namespace detail

// Parses a figure at the start of [p, end). On success stores it in `value`
// and returns the position after its last digit; without a digit returns
// nullptr and leaves `value` alone. A value beyond 64 bits is held at the
// signed 64-bit limits, then cut to its low 32 bits, as the platform's
// conversion to int does.
inline const char* parse_figure(const char* p, const char* end, std::int32_t& value) {
  // Most figures are a few digits and nothing else: read them at once,
  // before looking for white space and a sign.
  std::uint32_t short_value;
  if (const char* after = detail::short_digits(p, end, short_value)) {
    value = static_cast<std::int32_t>(short_value);
    return after;
  }
  p = detail::skip_c_space(p, end);
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (const char* after = detail::short_digits(p, end, short_value)) {
    value = static_cast<std::int32_t>(negative ? 0u - short_value : short_value);
    return after;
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

// The same, called where figures are rare, so that the code of the common
// figure around it stays short.
[[gnu::noinline, gnu::cold]] inline std::int32_t figure_or_zero_elsewhere(const char* p,
                                                                          const char* end) {
  return figure_or_zero(p, end);
}

// A run of one to seven digits at `p`, read with one load of the eight
// bytes there, which may pass `end` into the padding that follows every
// line: its end, with its value in `value`; nullptr when `p` holds no digit
// or starts a longer run.
inline const char* read_short_figure(const char* p, const char* end, std::uint32_t& value) {
  const std::uint64_t x = detail::load8(p);
  unsigned n = detail::leading_digits(x);
  if (static_cast<std::size_t>(end - p) < n) n = static_cast<unsigned>(end - p);
  if (n - 1 >= 7) return nullptr;
  value = n <= 4 ? detail::short_digits_value(x, n) : detail::digits_value(x, n);
  return p + n;
}

// figure_or_zero for [p, end) followed by padding that may be read: the
// common figure, right-aligned behind spaces, is found 16 bytes at a time.
inline std::int32_t padded_figure_or_zero(const char* p, const char* end) {
  const char* q = p;
#if defined(RPCSIGHT_SSE2)
  for (;; q += 16) {
    if (q >= end) return 0;  // nothing but spaces
    unsigned others =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8(' ')))) ^
        0xFFFFu;
    if (others != 0) {
      q += std::countr_zero(others);
      break;
    }
  }
#endif
  if (q >= end) return 0;
  std::uint32_t value;
  if (read_short_figure(q, end, value) != nullptr) return static_cast<std::int32_t>(value);
  // A sign, other white space or a long figure.
  return figure_or_zero_elsewhere(p, end);
}

// Adds a figure of the log to a count: negative figures lower it.
inline void add_figure(std::uint64_t& count, std::int32_t figure) {
  count += static_cast<std::uint64_t>(static_cast<std::int64_t>(figure));
}

}  // namespace rpcsight
