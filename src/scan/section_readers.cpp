// The handling of each section's data lines, and the portable build of the
// section readers: their loops with the portable reading of lists.
#include "scan/section_readers.h"

#include "scan/find_byte.h"
#include "scan/fixed_text.h"
#include "scan/numbers.h"
#include "scan/proc_list.h"
#include "scan/section_loops.h"

namespace rpcsight {

namespace {

constexpr char DATE_PREFIX[] = "Date: ";
constexpr char INTERVAL_PREFIX[] = "Interval Packets:";

// How the portable build's readers take their lines and lists.
struct portable_reading {
  static bool next(line_reader& in, std::string_view& line) { return in.next(line); }
  static bool add_list(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
    return add_proc_counts_portably(text, counts);
  }
};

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

named_counter* find_named_counter_elsewhere(std::string_view line, counter_table& table,
                                            const char*& after_colon, std::int32_t& count) {
  counter_line parsed;
  if (!split_counter_line(line, parsed)) return nullptr;
  named_counter* counter = find_or_add_counter(table, parsed.name);
  after_colon = parsed.name.data() + parsed.name.size() + 1;
  count = parsed.count;
  return counter;
}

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

void read_named_counter_line(std::string_view line, counter_table& table) {
  read_named_counter_line_with<portable_reading>(line, table);
}

bool read_date_section(line_reader& in, log_stats& stats) {
  return date_section<portable_reading>(in, stats);
}

void read_total_packets_section(line_reader& in, log_stats& stats) {
  total_packets_section<portable_reading>(in, stats);
}

void read_packet_counters_section(line_reader& in, log_stats& stats) {
  packet_counters_section<portable_reading>(in, stats);
}

void read_named_counters_section(line_reader& in, counter_table& table) {
  named_counters_section<portable_reading>(in, table);
}

}  // namespace rpcsight
