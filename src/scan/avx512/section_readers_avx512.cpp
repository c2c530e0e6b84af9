// The AVX-512 build of the section readers: their loops compiled for
// AVX-512 with everything a line calls taken in, the AVX-512 search for line
// feeds and reading of lists among it.
#include "scan/avx512/section_readers_avx512.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <array>
#include <string_view>

#include "scan/avx512/line_feeds_avx512.h"
#include "scan/avx512/proc_list_avx512.h"
#include "scan/section_loops.h"

namespace rpcsight {

namespace {

// How the AVX-512 build's readers take their lines and read lists.
struct avx512_reading {
  [[gnu::always_inline]] static bool next(line_reader& in, std::string_view& line) {
    return next_line_avx512(in, line);
  }
  static bool add_list(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
    return add_proc_counts_avx512(text, counts);
  }
};

}  // namespace

// Everything a line calls is taken in, but what is kept out of the way
// on purpose: the rare paths and the longer lists.
__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) bool read_date_section_avx512(line_reader& in,
                                                                               log_stats& stats) {
  return date_section<avx512_reading>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_total_packets_section_avx512(
    line_reader& in, log_stats& stats) {
  total_packets_section<avx512_reading>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_packet_counters_section_avx512(
    line_reader& in, log_stats& stats) {
  packet_counters_section<avx512_reading>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_named_counters_section_avx512(
    line_reader& in, counter_table& table) {
  named_counters_section<avx512_reading>(in, table);
}

}  // namespace rpcsight

#endif
