// The AVX-512 build of the scan loop: the loop of every build compiled for
// AVX-512, with its search for line feeds and its own section readers.
#include "scan/avx512/scanner_avx512.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <string_view>

#include "scan/avx512/line_feeds_avx512.h"
#include "scan/avx512/section_readers_avx512.h"
#include "scan/scan_loop.h"

namespace rpcsight {

namespace {

// How the AVX-512 build's loop takes its lines and hands on its sections.
struct avx512_build {
  [[gnu::always_inline]] static bool next(line_reader& in, std::string_view& line) {
    return next_line_avx512(in, line);
  }
  static bool date(line_reader& in, log_stats& stats) {
    return read_date_section_avx512(in, stats);
  }
  static void total_packets(line_reader& in, log_stats& stats) {
    read_total_packets_section_avx512(in, stats);
  }
  static void packet_counters(line_reader& in, log_stats& stats) {
    read_packet_counters_section_avx512(in, stats);
  }
  static void named_counters(line_reader& in, counter_table& table) {
    read_named_counters_section_avx512(in, table);
  }
};

}  // namespace

[[gnu::noinline]] __attribute__((RPCSIGHT_AVX512_TARGET)) scan_end scan_log_avx512(
    line_reader& in, log_stats& stats, scan_tally& tally, std::int32_t entry_limit,
    scan_events& events) {
  return scan_with<avx512_build>(in, stats, tally, entry_limit, events);
}

}  // namespace rpcsight

#endif
