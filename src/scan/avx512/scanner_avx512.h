// The AVX-512 build of the scan loop: the loop compiled for AVX-512, with its
// search for line feeds, and its own section readers. Only where
// machine_reach() is cpu_build::avx512; scan_log_built_for() chooses it.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <cstdint>

#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

scan_end scan_log_avx512(line_reader& in, log_stats& stats, scan_tally& tally,
                         std::int32_t entry_limit, scan_events& events);

}  // namespace rpcsight

#endif
