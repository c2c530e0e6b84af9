// The AVX2 build of the scan loop and of its reader of named counters: the
// portable build with the AVX2 reading of lists, which is built apart
// (proc_list_avx2.cpp). Only the named counters have lists, so the other
// sections are read by the portable build's readers.
#include "scan/avx2/scanner_avx2.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <array>
#include <string_view>

#include "scan/avx2/proc_list_avx2.h"
#include "scan/scan_loop.h"
#include "scan/section_loops.h"
#include "scan/section_readers.h"

namespace rpcsight {

namespace {

void read_named_counters_section_avx2(line_reader& in, counter_table& table);

// How the AVX2 build takes its lines, reads lists and hands on its
// sections.
struct avx2_build {
  static bool next(line_reader& in, std::string_view& line) { return in.next(line); }
  static bool add_list(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
    return add_proc_counts_avx2(text, counts);
  }
  static bool date(line_reader& in, log_stats& stats) { return read_date_section(in, stats); }
  static void total_packets(line_reader& in, log_stats& stats) {
    read_total_packets_section(in, stats);
  }
  static void packet_counters(line_reader& in, log_stats& stats) {
    read_packet_counters_section(in, stats);
  }
  static void named_counters(line_reader& in, counter_table& table) {
    read_named_counters_section_avx2(in, table);
  }
};

void read_named_counters_section_avx2(line_reader& in, counter_table& table) {
  named_counters_section<avx2_build>(in, table);
}

}  // namespace

scan_end scan_log_avx2(line_reader& in, log_stats& stats, scan_tally& tally,
                       std::int32_t entry_limit, scan_events& events) {
  return scan_with<avx2_build>(in, stats, tally, entry_limit, events);
}

}  // namespace rpcsight

#endif
