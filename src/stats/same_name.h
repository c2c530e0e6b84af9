// Comparison of counter names. Names are short, and a comparison runs for
// every counter line, where a call to memcmp would cost more than the
// comparison itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(RPCSIGHT_PORTABLE)
#include <emmintrin.h>
#endif

namespace rpcsight {

namespace detail {

inline std::uint64_t name_load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline std::uint32_t name_load4(const char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

#if defined(__SSE2__) && !defined(RPCSIGHT_PORTABLE)
inline bool same16(const char* a, const char* b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))) ==
         0xFFFF;
}
#endif

}  // namespace detail

// Whether the `n` bytes at `a` and at `b` are the same. Only those bytes
// are read.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__) && !defined(RPCSIGHT_PORTABLE)
  if (n >= 16) {
    // Most names that are not short are file names of up to 32 bytes: the
    // first and the last sixteen, without a loop.
    if (n <= 32) return detail::same16(a, b) && detail::same16(a + n - 16, b + n - 16);
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      if (!detail::same16(a + i, b + i)) return false;
    }
    return detail::same16(a + n - 16, b + n - 16);
  }
#endif
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (detail::name_load8(a + i) != detail::name_load8(b + i)) return false;
    }
    return detail::name_load8(a + n - 8) == detail::name_load8(b + n - 8);
  }
  if (n >= 4) {
    return detail::name_load4(a) == detail::name_load4(b) &&
           detail::name_load4(a + n - 4) == detail::name_load4(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

// Whether a counter line starts with `name` followed by a colon. Names hold
// no colon, so that colon is then the line's first, and the line names it.
[[gnu::always_inline]] inline bool starts_with_name_and_colon(std::string_view line,
                                                              std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         same_bytes(line.data(), name.data(), name.size());
}

}  // namespace rpcsight
