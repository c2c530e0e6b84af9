// The readers of the five sections of a log entry. The scanner hands each
// one the open log just past the section's header line; the reader consumes
// the section up to and including its second "#\n" separator line, adds
// what it finds to the statistics, and returns.
//
// Lines that do not have a reader's form are passed over in silence, and a
// section missing its separators runs on into whatever follows it.
#pragma once

#include <string_view>

#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight {

// The readers of the portable build. Each build of the scan loop has its
// own, of the same loops (section_loops.h); scan_log_built_for() reads a
// log with any of them.
// True when the section held a date, which is then stats.end_time.
bool read_date_section(line_reader& in, log_stats& stats);
void read_total_packets_section(line_reader& in, log_stats& stats);
void read_packet_counters_section(line_reader& in, log_stats& stats);
void read_named_counters_section(line_reader& in, counter_table& table);

// The handling of one data line by each reader. Every line is followed by at least LINE_PADDING
// bytes that may be read, as the lines of a line_reader are. True for a date line.
bool read_date_line(std::string_view line, log_stats& stats);
void read_total_packets_line(std::string_view line, log_stats& stats);
// `expected` is the category the line likely names; it becomes the one
// after the line's category.
void read_packet_counter_line(std::string_view line, log_stats& stats, int& expected);
// With the portable build's reading of its list.
void read_named_counter_line(std::string_view line, counter_table& table);

}  // namespace rpcsight
