// The choice of build, made in this one place from the machine's answer,
// and the portable build of the scan loop.
#include "scan/scanner.h"

#include <cstdint>
#include <string_view>

#include "scan/avx2/scanner_avx2.h"
#include "scan/avx512/scanner_avx512.h"
#include "scan/cpu_builds.h"
#include "scan/scan_loop.h"
#include "scan/section_readers.h"

namespace rpcsight {

namespace {

// How the portable build's loop takes its lines and hands on its sections.
struct portable_build {
  static bool next(line_reader& in, std::string_view& line) { return in.next(line); }
  static bool date(line_reader& in, log_stats& stats) { return read_date_section(in, stats); }
  static void total_packets(line_reader& in, log_stats& stats) {
    read_total_packets_section(in, stats);
  }
  static void packet_counters(line_reader& in, log_stats& stats) {
    read_packet_counters_section(in, stats);
  }
  static void named_counters(line_reader& in, counter_table& table) {
    read_named_counters_section(in, table);
  }
};

}  // namespace

scan_end scan_log_built_for(cpu_build build, line_reader& in, log_stats& stats, scan_tally& tally,
                            std::int32_t entry_limit, scan_events& events) {
  // Each build holds its own reading of lists, its own search for line
  // feeds and its own section readers: choosing the build chooses them all.
  switch (build) {
#if defined(RPCSIGHT_VECTOR_BUILDS)
    case cpu_build::avx512:
      return scan_log_avx512(in, stats, tally, entry_limit, events);
    case cpu_build::avx2:
      return scan_log_avx2(in, stats, tally, entry_limit, events);
#endif
    default:
      return scan_with<portable_build>(in, stats, tally, entry_limit, events);
  }
}

scan_end scan_log(line_reader& in, log_stats& stats, scan_tally& tally, std::int32_t entry_limit,
                  scan_events& events) {
  return scan_log_built_for(machine_reach(), in, stats, tally, entry_limit, events);
}

}  // namespace rpcsight
