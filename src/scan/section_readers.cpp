#include "scan/section_readers.h"

#include "scan/find_byte.h"
#include "scan/fixed_text.h"
#include "scan/numbers.h"
#include "scan/proc_list.h"

namespace rpcsight {

namespace {

constexpr char SECTION_SEPARATOR[] = "#\n";
constexpr char DATE_PREFIX[] = "Date: ";
constexpr char INTERVAL_PREFIX[] = "Interval Packets:";

// How the readers take their lines and lists: as usual, or in the build for
// AVX-512.
struct usual_build {
  static bool next(line_reader& in, std::string_view& line) { return in.next(line); }
  static bool add_list(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
    return add_proc_counts(text, counts);
  }
};

#if defined(RPCSIGHT_X86_VECTORS)
struct wide_build {
  static bool next(line_reader& in, std::string_view& line) { return in.next_wide(line); }
  static bool add_list(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
    return add_proc_counts_wide(text, counts);
  }
};
#endif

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

// A counter line: the name is everything before the first colon, and the
// count is the first figure after it (0 if there is none).
struct counter_line {
  std::string_view name;
  std::int32_t count;
};

// The one reading of a counter line, for the packet and the named counter
// sections alike. False for a line without a colon.
[[gnu::always_inline]] inline bool split_counter_line(std::string_view line, counter_line& parsed) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* colon = padded_find_byte(begin, end, ':');
  if (colon == nullptr) return false;
  parsed.name = std::string_view(begin, static_cast<std::size_t>(colon - begin));
  parsed.count = padded_figure_or_zero(colon + 1, end);
  return true;
}

// A named line that does not name the expected counter: its colon is
// looked for and its name in the whole table. Kept out of the way of the
// usual line's code.
[[gnu::noinline, gnu::cold]] named_counter* find_named_counter_elsewhere(std::string_view line,
                                                                         counter_table& table,
                                                                         const char*& after_colon,
                                                                         std::int32_t& count) {
  counter_line parsed;
  if (!split_counter_line(line, parsed)) return nullptr;
  named_counter* counter = find_or_add_counter(table, parsed.name);
  after_colon = parsed.name.data() + parsed.name.size() + 1;
  count = parsed.count;
  return counter;
}

// A packet counter line that does not name the expected category: its
// colon is looked for and its name among all the categories.
[[gnu::noinline, gnu::cold]] void read_other_packet_counter_line(std::string_view line,
                                                                 log_stats& stats, int& expected) {
  counter_line parsed;
  if (!split_counter_line(line, parsed)) return;
  const int category = find_packet_category(stats, parsed.name, expected);
  if (category < 0) return;
  add_figure(stats.packet_counters[static_cast<std::size_t>(category)].total, parsed.count);
  expected = category + 1;
}

}  // namespace

// Date: <text>
bool read_date_line(std::string_view line, log_stats& stats) {
  if (!line_starts_with(line, DATE_PREFIX)) return false;
  record_entry_time(stats, line.substr(sizeof DATE_PREFIX - 1));
  return true;
}

// Interval Packets: <network> <to host> <dropped>
void read_total_packets_line(std::string_view line, log_stats& stats) {
  if (!line_starts_with(line, INTERVAL_PREFIX)) return;
  const char* p = line.data() + sizeof INTERVAL_PREFIX - 1;
  const char* end = line.data() + line.size();
  // A figure that cannot be read ends the line: it and the ones after it
  // add nothing.
  for (std::uint64_t* total :
       {&stats.network_packets, &stats.host_packets, &stats.dropped_packets}) {
    std::int32_t figure;
    p = parse_figure(p, end, figure);
    if (p == nullptr) return;
    add_figure(*total, figure);
  }
}

// <category name>: <count> <pct>% <total>
void read_packet_counter_line(std::string_view line, log_stats& stats, int& expected) {
  // Sections list the categories in table order, so a line most likely
  // names the expected one.
  if (expected >= 0 && expected < static_cast<int>(PACKET_COUNTER_COUNT)) {
    packet_counter& category = stats.packet_counters[static_cast<std::size_t>(expected)];
    if (starts_with_name_and_colon(line, category.name)) {
      const char* after_colon = line.data() + category.name.size() + 1;
      add_figure(category.total, padded_figure_or_zero(after_colon, line.data() + line.size()));
      ++expected;
      return;
    }
  }
  read_other_packet_counter_line(line, stats, expected);
}

namespace {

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

}  // namespace

void read_named_counter_line(std::string_view line, counter_table& table) {
  read_named_counter_line_with<usual_build>(line, table);
}

bool read_date_section(line_reader& in, log_stats& stats) {
  return date_section<usual_build>(in, stats);
}

void read_total_packets_section(line_reader& in, log_stats& stats) {
  total_packets_section<usual_build>(in, stats);
}

void read_packet_counters_section(line_reader& in, log_stats& stats) {
  packet_counters_section<usual_build>(in, stats);
}

void read_named_counters_section(line_reader& in, counter_table& table) {
  named_counters_section<usual_build>(in, table);
}

#if defined(RPCSIGHT_X86_VECTORS)
// Everything a line calls is taken in, but what is kept out of the way
// on purpose: the rare paths and the longer lists.
__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) bool read_date_section_wide(line_reader& in,
                                                                             log_stats& stats) {
  return date_section<wide_build>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_total_packets_section_wide(
    line_reader& in, log_stats& stats) {
  total_packets_section<wide_build>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_packet_counters_section_wide(
    line_reader& in, log_stats& stats) {
  packet_counters_section<wide_build>(in, stats);
}

__attribute__((RPCSIGHT_AVX512_TARGET, flatten)) void read_named_counters_section_wide(
    line_reader& in, counter_table& table) {
  named_counters_section<wide_build>(in, table);
}
#endif

}  // namespace rpcsight
