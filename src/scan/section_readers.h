// The readers of the five sections of a log entry. The scanner hands each
// one the open log just past the section's header line; the reader consumes
// the section up to and including its second "#\n" separator line, adds
// what it finds to the statistics, and returns.
//
// Lines that do not have a reader's form are passed over in silence, and a
// section missing its separators runs on into whatever follows it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight {

void read_date_section(line_reader& in, log_stats& stats);
void read_total_packets_section(line_reader& in, log_stats& stats);
void read_packet_counters_section(line_reader& in, log_stats& stats);
void read_named_counters_section(line_reader& in, counter_table& table);

// The handling of one data line by each reader, for the readers above and
// for tests.
void read_date_line(std::string_view line, log_stats& stats);
void read_total_packets_line(std::string_view line, log_stats& stats);
// `expected` is the category the line likely names; it becomes the one
// after the line's category. A `padded` line or text is followed by at
// least LINE_PADDING bytes that may be read, as every line from line_reader
// is; it is read faster.
void read_packet_counter_line(std::string_view line, log_stats& stats, int& expected,
                              bool padded = false);
void read_named_counter_line(std::string_view line, counter_table& table, bool padded = false);

// Finds the facts of a counter line, for a line_reader to study the lines
// it reads ahead with: the named and packet counter sections then take
// those instead of reading their lines again.
void study_counter_line(std::string_view line, line_facts& facts);

// Adds a per-procedure list, "v0/v1/.../v17)", to the counts of one counter.
void add_proc_counts(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts,
                     bool padded = false);

}  // namespace rpcsight
