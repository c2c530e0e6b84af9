// The AVX-512 search for the line feeds of the line reader: a chunk's line
// feeds found by one compare. Only the AVX-512 build uses it.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <immintrin.h>

#include <cstdint>
#include <string_view>

#include "scan/line_reader.h"

namespace rpcsight {

static_assert(line_reader::CHUNK == 64);

// Bit i set: byte i of the 64 bytes at `p` is a line feed.
__attribute__((RPCSIGHT_AVX512_TARGET)) inline std::uint64_t line_feeds_avx512(const char* p) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\n'));
}

// The reader's next line, found with it; only where machine_reach() is
// cpu_build::avx512.
[[gnu::always_inline]] inline bool next_line_avx512(line_reader& in, std::string_view& line) {
  return in.next_found_by<line_feeds_avx512>(line);
}

}  // namespace rpcsight

#endif
