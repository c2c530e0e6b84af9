// The section readers' loops, written once for every build: each build
// compiles them with its own way of taking lines and of reading lists
// (section_readers.cpp, avx2/scanner_avx2.cpp,
// avx512/section_readers_avx512.cpp).
//
// A build is a type with two static functions: next(in, line), the reader's
// next line, and add_list(text, proc_counts), which adds a per-procedure
// list as add_proc_counts_portably does.
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/find_byte.h"
#include "scan/fixed_text.h"
#include "scan/line_reader.h"
#include "scan/numbers.h"
#include "scan/section_readers.h"
#include "stats/log_stats.h"

namespace rpcsight {

inline constexpr char SECTION_SEPARATOR[] = "#\n";

// A named line that does not name the expected counter: its colon is
// looked for and its name in the whole table. Kept out of the way of the
// code of the lines that do. Null for a line without a colon; otherwise the
// counter, with the place after the colon and the count.
[[gnu::noinline, gnu::cold]] named_counter* find_named_counter_elsewhere(std::string_view line,
                                                                         counter_table& table,
                                                                         const char*& after_colon,
                                                                         std::int32_t& count);

// Feeds every data line of a section to `handle`, up to the section's second
// separator line or the end of input.
template <typename Build, typename Handler>
[[gnu::always_inline]] inline void read_section(line_reader& in, Handler&& handle) {
  int separators = 0;
  std::string_view line;
  while (Build::next(in, line)) {
    if (line_is(line, SECTION_SEPARATOR)) {
      if (++separators == 2) return;
    } else {
      handle(line);
    }
  }
}

// <name>: <count> <pct>% <total> (<proc 0>/<proc 1>/.../<proc 17>)
template <typename Build>
[[gnu::always_inline]] inline void read_named_counter_line_with(std::string_view line,
                                                                counter_table& table) {
  const char* end = line.data() + line.size();
  std::int32_t count;
  const char* after_colon;
  named_counter* counter = find_expected_counter(table, line);
  if (counter != nullptr) {
    after_colon = line.data() + counter->name.size() + 1;
    count = padded_figure_or_zero(after_colon, end);
  } else {
    counter = find_named_counter_elsewhere(line, table, after_colon, count);
    if (counter == nullptr) return;
  }
  add_figure(counter->total, count);
  if (count < 0) [[unlikely]]
    table.note_negative_figure();
  // The parenthesis is looked for from the colon on, not from the end of
  // the count: then the list's reading need not wait for the count's.
  const char* paren = padded_find_byte(after_colon, end, '(');
  if (paren != nullptr &&
      Build::add_list(std::string_view(paren + 1, static_cast<std::size_t>(end - paren - 1)),
                      counter->proc_counts)) [[unlikely]]
    table.note_negative_figure();
}

template <typename Build>
[[gnu::always_inline]] inline bool date_section(line_reader& in, log_stats& stats) {
  bool dated = false;
  read_section<Build>(in, [&](std::string_view line) { dated |= read_date_line(line, stats); });
  return dated;
}

template <typename Build>
[[gnu::always_inline]] inline void total_packets_section(line_reader& in, log_stats& stats) {
  read_section<Build>(in, [&](std::string_view line) { read_total_packets_line(line, stats); });
}

template <typename Build>
[[gnu::always_inline]] inline void packet_counters_section(line_reader& in, log_stats& stats) {
  // Sections list the categories in table order.
  int expected = 0;
  read_section<Build>(
      in, [&](std::string_view line) { read_packet_counter_line(line, stats, expected); });
}

template <typename Build>
[[gnu::always_inline]] inline void named_counters_section(line_reader& in, counter_table& table) {
  read_section<Build>(
      in, [&](std::string_view line) { read_named_counter_line_with<Build>(line, table); });
}

}  // namespace rpcsight
