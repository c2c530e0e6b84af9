// The AVX2 build of the scan loop: the portable loop and section readers
// with the AVX2 reading of lists. Only where machine_reach() is at least
// cpu_build::avx2; scan_log_built_for() chooses it.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <cstdint>

#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

scan_end scan_log_avx2(line_reader& in, log_stats& stats, scan_tally& tally,
                       std::int32_t entry_limit, scan_events& events);

}  // namespace rpcsight

#endif
