// A byte search for the short distances inside a line, where calling
// memchr costs more than the search itself.
#pragma once

#include <bit>
#include <cstddef>

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_SSE2)
#include <emmintrin.h>
#endif

namespace rpcsight {

// The first `c` in [p, end), or nullptr.
inline const char* find_byte(const char* p, const char* end, char c) {
#if defined(RPCSIGHT_SSE2)
  if (end - p >= 16) {
    const __m128i needle = _mm_set1_epi8(c);
    for (;;) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle)));
      if (found != 0) return p + std::countr_zero(found);
      p += 16;
      if (end - p < 16) break;
    }
    if (p == end) return nullptr;
    // The last bytes: the sixteen ending at `end`, less those already seen.
    const char* last = end - 16;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle)));
    found >>= static_cast<unsigned>(p - last);
    return found != 0 ? p + std::countr_zero(found) : nullptr;
  }
#endif
  for (; p != end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// The same for [p, end) followed by padding that may be read: 16 bytes at
// a time, with no care for the last ones.
inline const char* padded_find_byte(const char* p, const char* end, char c) {
#if defined(RPCSIGHT_SSE2)
  // Thirty-two bytes a step: the names and the gaps between a line's
  // figures are mostly shorter, so one step finds the byte.
  const __m128i needle = _mm_set1_epi8(c);
  for (; p < end; p += 32) {
    const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), needle)));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), needle)));
    const unsigned found = low | high << 16;
    if (found != 0) {
      const char* at = p + std::countr_zero(found);
      return at < end ? at : nullptr;
    }
  }
  return nullptr;
#else
  return find_byte(p, end, c);
#endif
}

}  // namespace rpcsight
