// The AVX-512 reading of per-procedure lists of the usual form, and the
// AVX-512 build's reading of any list: that one first, then the portable
// one. Only where machine_reach() is cpu_build::avx512.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <array>
#include <cstdint>
#include <string_view>

#include "scan/proc_list.h"
#include "stats/log_stats.h"

namespace rpcsight {

// Adds a list of eighteen values of one to four digits between slashes,
// "v0/v1/.../v17" up to the first byte that is neither a digit nor a slash
// or the end of [text, end), to counts[0] to counts[17]. At least 128 bytes
// after `end` must be readable; no byte before `text` is read. Returns
// false, having added nothing, for any other list. A usual_list_reading:
// the tier its first 64 bytes call for.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_usual_list_avx512(const char* text,
                                                                   const char* end,
                                                                   std::uint64_t* counts);

// Each tier alone. The first: the lists of values of one to three digits
// that end within 64 bytes, nearly every list of the monitor's logs.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_within_64_avx512(const char* text,
                                                                       const char* end,
                                                                       std::uint64_t* counts);
// The second: those of one to four digits that end within 64 bytes.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_of_four_within_64_avx512(
    const char* text, const char* end, std::uint64_t* counts);
// The long tier: those of one to four digits whose first 64 bytes are all
// digits and slashes, which all end within 128 bytes.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_past_64_avx512(const char* text,
                                                                     const char* end,
                                                                     std::uint64_t* counts);

// The AVX-512 build's reading of the list at `text`, as
// add_proc_counts_portably reads it.
__attribute__((RPCSIGHT_AVX512_TARGET)) inline bool add_proc_counts_avx512(
    std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts) {
  if (add_usual_list_avx512(text.data(), text.data() + text.size(), proc_counts.data())) {
    return false;
  }
  return add_proc_counts_portably(text, proc_counts);
}

}  // namespace rpcsight

#endif
