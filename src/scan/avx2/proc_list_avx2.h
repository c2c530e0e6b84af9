// The AVX2 reading of per-procedure lists of the usual form, and the AVX2
// build's reading of any list: that one first, then the portable one. Only
// where machine_reach() is at least cpu_build::avx2.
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
// or the end of [text, end), to counts[0] to counts[17]. At least 96 bytes
// after `end` must be readable. Returns false, having added nothing, for
// any other list. A usual_list_reading: both tiers in turn.
bool add_usual_list_avx2(const char* text, const char* end, std::uint64_t* counts);

// The first tier alone: the lists of values of one to three digits that
// end within the first 64 bytes, nearly every list of the monitor's logs.
bool add_list_within_64_avx2(const char* text, const char* end, std::uint64_t* counts);
// The second tier alone: every list of the usual form, all of which end
// within 96 bytes.
bool add_list_within_96_avx2(const char* text, const char* end, std::uint64_t* counts);

// The AVX2 build's reading of the list at `text`, as add_proc_counts_portably
// reads it.
inline bool add_proc_counts_avx2(std::string_view text,
                                 std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts) {
  if (add_usual_list_avx2(text.data(), text.data() + text.size(), proc_counts.data())) {
    return false;
  }
  return add_proc_counts_portably(text, proc_counts);
}

}  // namespace rpcsight

#endif
