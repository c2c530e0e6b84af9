/*
 * Walks a log line by line, keeps the running statistics in the caller's log_stats and raises
 * events as each marker or section is passed. One loop template does the dispatch. A policy type
 * supplies its line and section readers, so the ordinary and AVX-512 builds share the same logic.
 * Section readers draw on the same line_reader as the loop, so the loop resumes wherever they
 * leave it. The statistics are updated before an event is raised, except at a start-of-log marker,
 * where listeners see the old figures before the reset.
 */
#include "scan/scanner.h"

#include <cstdint>
#include <string_view>

#include "scan/fixed_text.h"
#include "scan/machine.h"
#include "scan/section_readers.h"

namespace rpcsight {

namespace {

constexpr char PACKETS_FROM[] = "#    Packets from: ";
constexpr char PACKETS_TO[] = "#    Packets to:   ";

// Counts can only wrap on absurd input, but must not be undefined then.
void count_one(std::int32_t& count) {
  // Unsigned addition wraps by definition where signed overflow would be undefined: 2147483647
  // becomes -2147483648.
  count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1);
}

// How the loop takes its lines and hands on its sections: as usual, or in
// the build for AVX-512.
struct usual_scan {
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

#if defined(RPCSIGHT_X86_VECTORS)
// Mirrors usual_scan member for member, since scan_with calls both by the same names.
struct wide_scan {
  [[gnu::always_inline]] static bool next(line_reader& in, std::string_view& line) {
    return in.next_wide(line);
  }
  static bool date(line_reader& in, log_stats& stats) { return read_date_section_wide(in, stats); }
  static void total_packets(line_reader& in, log_stats& stats) {
    read_total_packets_section_wide(in, stats);
  }
  static void packet_counters(line_reader& in, log_stats& stats) {
    read_packet_counters_section_wide(in, stats);
  }
  static void named_counters(line_reader& in, counter_table& table) {
    read_named_counters_section_wide(in, table);
  }
};
#endif

// Forced inline so that the loop is compiled inside its caller and takes on that caller's target
// attribute; scan_wide depends on this.
template <typename Scan>
[[gnu::always_inline]] inline scan_end scan_with(line_reader& in, log_stats& stats,
                                                 std::int32_t entry_limit, scan_events& events) {
  // End-of-log markers since the last start-of-log marker: a log closed by
  // one has been reported already.
  std::int32_t endlog_count = 0;
  std::string_view line;
  while (Scan::next(in, line)) {
    // Every line that means something at this level starts with '#'.
    if (line.empty() || line[0] != '#') continue;
    if (line_is(line, "#\n")) {
      // A section separator outside a section.
    } else if (line_is(line, "# begin\n")) {
      // The date is read before the event, so a listener finds stats.end_time already set when
      // `dated` is true.
      const bool dated = Scan::date(in, stats);
      events.entry_begun(stats, dated);
    } else if (line_is(line, "# end\n")) {
      count_one(stats.entry_count);
      events.entry_ended(stats);
      // A limit of zero or less means no limit. With a limit of 2, the second end marker since the
      // last reset raises the count to 2, reports and stops.
      if (entry_limit > 0 && stats.entry_count >= entry_limit) {
        events.report_due(stats);
        return scan_end::entry_limit;
      }
    } else if (line_starts_with(line, "# nfs counters ")) {
      Scan::named_counters(in, stats.nfs_counters);
      events.section_read(stats);
    } else if (line_starts_with(line, "# file counters ")) {
      Scan::named_counters(in, stats.file_counters);
      events.section_read(stats);
    } else if (line_starts_with(line, "# packet counters ")) {
      Scan::packet_counters(in, stats);
      events.section_read(stats);
    } else if (line_starts_with(line, "# total packets ")) {
      Scan::total_packets(in, stats);
      events.section_read(stats);
    } else if (line_is(line, "# startlog\n")) {
      // Raised before the reset, which is a listener's last chance to see the previous log's
      // figures.
      events.log_starting(stats);
      reset_stats(stats);
      endlog_count = 0;
    } else if (line_is(line, "# endlog\n")) {
      count_one(endlog_count);
      if (!events.report_due(stats)) return scan_end::write_failed;
    } else if (line_starts_with(line, PACKETS_FROM)) {
      // sizeof counts the terminating null, so one is taken off: the prefix has 19 characters,
      // sizeof gives 20, and the host text starts at index 19.
      set_host_text(stats.packets_from, line.substr(sizeof PACKETS_FROM - 1));
    } else if (line_starts_with(line, PACKETS_TO)) {
      set_host_text(stats.packets_to, line.substr(sizeof PACKETS_TO - 1));
    }
  }
  // Input with no end-of-log marker, even empty input, still gets one report here.
  if (endlog_count == 0) events.report_due(stats);
  return scan_end::end_of_input;
}

#if defined(RPCSIGHT_X86_VECTORS)
// Kept out of line so that AVX-512 instructions stay behind the check of `reach` in
// scan_log_built_for.
[[gnu::noinline]] __attribute__((RPCSIGHT_AVX512_TARGET)) scan_end scan_wide(
    line_reader& in, log_stats& stats, std::int32_t entry_limit, scan_events& events) {
  return scan_with<wide_scan>(in, stats, entry_limit, events);
}
#endif

}  // namespace

scan_end scan_log_built_for([[maybe_unused]] vector_reach reach, line_reader& in, log_stats& stats,
                            std::int32_t entry_limit, scan_events& events) {
#if defined(RPCSIGHT_X86_VECTORS)
  // Only avx512 has a loop of its own; every other reach, avx2 included, runs the usual one.
  if (reach == vector_reach::avx512) return scan_wide(in, stats, entry_limit, events);
#endif
  return scan_with<usual_scan>(in, stats, entry_limit, events);
}

scan_end scan_log(line_reader& in, log_stats& stats, std::int32_t entry_limit,
                  scan_events& events) {
  // The build is chosen by the same answer as the reading of lists.
  return scan_log_built_for(machine_reach(), in, stats, entry_limit, events);
}

}  // namespace rpcsight
