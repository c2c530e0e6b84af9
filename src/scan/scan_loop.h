// The scan loop, written once for every build: each build compiles it with
// its own way of taking lines and its own section readers (scanner.cpp,
// avx2/scanner_avx2.cpp, avx512/scanner_avx512.cpp).
//
// A build is a type with static functions: next(in, line), the reader's next
// line, and date(in, stats), total_packets(in, stats),
// packet_counters(in, stats) and named_counters(in, table), the section
// readers, as in section_readers.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/fixed_text.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

inline constexpr char PACKETS_FROM[] = "#    Packets from: ";
inline constexpr char PACKETS_TO[] = "#    Packets to:   ";

// Counts can only wrap on absurd input, but must not be undefined then.
inline void count_one(std::int32_t& count) {
  count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1);
}

// A section's reader, with the tally told that its lines are the section's.
template <typename Read>
[[gnu::always_inline]] inline void in_section(scan_tally& tally, Read&& read) {
  tally.in_section = true;
  read();
  tally.in_section = false;
}

template <typename Build>
[[gnu::always_inline]] inline scan_end scan_with(line_reader& in, log_stats& stats,
                                                 scan_tally& tally, std::int32_t entry_limit,
                                                 scan_events& events) {
  // End-of-log markers since the last start-of-log marker: a log closed by
  // one has been reported already.
  std::int32_t endlog_count = 0;
  std::string_view line;
  while (Build::next(in, line)) {
    // Every line that means something at this level starts with '#'.
    if (line.empty() || line[0] != '#') {
      ++tally.passed_over;
      continue;
    }
    ++tally.recognised;
    if (line_is(line, "#\n")) {
      // A section separator outside a section.
    } else if (line_is(line, "# begin\n")) {
      bool dated = false;
      in_section(tally, [&] { dated = Build::date(in, stats); });
      events.entry_begun(stats, dated);
    } else if (line_is(line, "# end\n")) {
      count_one(stats.entry_count);
      events.entry_ended(stats);
      if (entry_limit > 0 && stats.entry_count >= entry_limit) {
        events.report_due(stats);
        return scan_end::entry_limit;
      }
    } else if (line_starts_with(line, "# nfs counters ")) {
      in_section(tally, [&] { Build::named_counters(in, stats.nfs_counters); });
      events.section_read(stats);
    } else if (line_starts_with(line, "# file counters ")) {
      in_section(tally, [&] { Build::named_counters(in, stats.file_counters); });
      events.section_read(stats);
    } else if (line_starts_with(line, "# packet counters ")) {
      in_section(tally, [&] { Build::packet_counters(in, stats); });
      events.section_read(stats);
    } else if (line_starts_with(line, "# total packets ")) {
      in_section(tally, [&] { Build::total_packets(in, stats); });
      events.section_read(stats);
    } else if (line_is(line, "# startlog\n")) {
      events.log_starting(stats);
      reset_stats(stats);
      endlog_count = 0;
    } else if (line_is(line, "# endlog\n")) {
      count_one(endlog_count);
      if (!events.report_due(stats)) return scan_end::write_failed;
    } else if (line_starts_with(line, PACKETS_FROM)) {
      set_host_text(stats.packets_from, line.substr(sizeof PACKETS_FROM - 1));
    } else if (line_starts_with(line, PACKETS_TO)) {
      set_host_text(stats.packets_to, line.substr(sizeof PACKETS_TO - 1));
    } else {
      // A '#' line of no known form: taken back from the lines recognised.
      --tally.recognised;
      ++tally.passed_over;
    }
  }
  if (endlog_count == 0) events.report_due(stats);
  return scan_end::end_of_input;
}

}  // namespace rpcsight
