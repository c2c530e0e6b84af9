// The AVX-512 build of the section readers, for the AVX-512 build of the
// scan loop: only where machine_reach() is cpu_build::avx512.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight {

// As the portable build's readers of section_readers.h.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool read_date_section_avx512(line_reader& in,
                                                                      log_stats& stats);
__attribute__((RPCSIGHT_AVX512_TARGET)) void read_total_packets_section_avx512(line_reader& in,
                                                                               log_stats& stats);
__attribute__((RPCSIGHT_AVX512_TARGET)) void read_packet_counters_section_avx512(line_reader& in,
                                                                                 log_stats& stats);
__attribute__((RPCSIGHT_AVX512_TARGET)) void read_named_counters_section_avx512(
    line_reader& in, counter_table& table);

}  // namespace rpcsight

#endif
