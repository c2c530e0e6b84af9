#include "scan/section_readers.h"

#include <cstring>

#include "scan/find_byte.h"
#include "scan/numbers.h"
#include "scan/short_list.h"
#include "scan/short_list_avx2.h"
#include "stats/same_name.h"

namespace rpcsight {

namespace {

constexpr std::string_view SECTION_SEPARATOR = "#\n";
constexpr std::string_view DATE_PREFIX = "Date: ";
constexpr std::string_view INTERVAL_PREFIX = "Interval Packets:";

// Feeds every data line of a section to `handle`, up to the section's second
// separator line or the end of input.
template <typename LineFeeds = sse2_line_feeds, typename Handler>
void read_section(line_reader& in, Handler&& handle) {
  int separators = 0;
  std::string_view line;
  while (in.next<LineFeeds>(line)) {
    if (line == SECTION_SEPARATOR) {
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
  // Where to look on for the rest of the line: after the count when it has
  // been found so, else just after the colon.
  const char* after_count;
};

// Whether a counter line starts with `name` and a colon, for a name that
// holds no colon: that colon is then the line's first, and `name` the
// line's name.
bool opens_with_name(std::string_view line, std::string_view name) {
  const std::size_t n = name.size();
  return line.size() > n && line[n] == ':' && same_bytes(line.data(), name.data(), n);
}

bool split_counter_line(std::string_view line, counter_line& parsed, bool padded) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* colon = padded ? padded_find_byte(begin, end, ':') : find_byte(begin, end, ':');
  if (colon == nullptr) return false;
  parsed.name = std::string_view(begin, static_cast<std::size_t>(colon - begin));
  if (padded) {
    parsed.count = padded_figure_or_zero(colon + 1, end, parsed.after_count);
  } else {
    parsed.count = figure_or_zero(colon + 1, end);
    parsed.after_count = colon + 1;
  }
  return true;
}

}  // namespace

// Date: <text>
void read_date_line(std::string_view line, log_stats& stats) {
  if (line.starts_with(DATE_PREFIX)) record_entry_time(stats, line.substr(DATE_PREFIX.size()));
}

// Interval Packets: <network> <to host> <dropped>
void read_total_packets_line(std::string_view line, log_stats& stats) {
  if (!line.starts_with(INTERVAL_PREFIX)) return;
  const char* p = line.data() + INTERVAL_PREFIX.size();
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
void read_packet_counter_line(std::string_view line, log_stats& stats, int& expected, bool padded) {
  // Sections list the categories in table order: a line that starts with
  // the expected name and a colon is that category's (no name holds a
  // colon, so that colon is the first).
  if (padded && expected >= 0 && expected < static_cast<int>(PACKET_COUNTER_COUNT)) {
    packet_counter& category = stats.packet_counters[static_cast<std::size_t>(expected)];
    if (opens_with_name(line, category.name)) {
      const char* unused;
      add_figure(category.total, padded_figure_or_zero(line.data() + category.name.size() + 1,
                                                       line.data() + line.size(), unused));
      ++expected;
      return;
    }
  }
  counter_line parsed;
  if (!split_counter_line(line, parsed, padded)) return;
  int category = find_packet_category(stats, parsed.name, expected);
  if (category < 0) return;
  add_figure(stats.packet_counters[static_cast<std::size_t>(category)].total, parsed.count);
  expected = category + 1;
}

namespace {

// <name>: <count> <pct>% <total> (<proc 0>/<proc 1>/.../<proc 17>), with
// the list after the parenthesis given to `add_list`.
template <typename ListAdder>
[[gnu::always_inline]] inline void read_named_counter_line_with(std::string_view line,
                                                                counter_table& table, bool padded,
                                                                ListAdder&& add_list) {
  const char* end = line.data() + line.size();
  named_counter* counter;
  std::int32_t count;
  const char* after_count;
  // Entries name their counters in the same order every time: a line that
  // starts with the name in the hinted slot and a colon is that counter's.
  // (A stored name holds no colon, so that colon is the line's first.)
  const std::size_t hint = table.next_hint;
  if (padded && hint < table.used && opens_with_name(line, table.slots[hint].name)) {
    counter = &table.slots[hint];
    table.next_hint = hint + 1;
    count = padded_figure_or_zero(line.data() + counter->name.size() + 1, end, after_count);
  } else {
    counter_line parsed;
    if (!split_counter_line(line, parsed, padded)) return;
    counter = find_or_add_counter(table, parsed.name);
    if (counter == nullptr) return;
    count = parsed.count;
    after_count = parsed.after_count;
  }
  add_figure(counter->total, count);
  const char* paren =
      padded ? padded_find_byte(after_count, end, '(') : find_byte(after_count, end, '(');
  if (paren != nullptr) {
    add_list(std::string_view(paren + 1, static_cast<std::size_t>(end - paren - 1)),
             counter->proc_counts);
  }
}

// The facts of a counter line, with `add_list` the reading of a list of the
// usual form.
template <typename ListAdder>
[[gnu::always_inline]] inline void study_counter_line_with(std::string_view line,
                                                           line_facts& facts,
                                                           ListAdder&& add_list) {
  facts.colon = -1;
  facts.paren = -1;
  facts.count = 0;
  facts.form = line_facts::list_form::none;
  counter_line parsed;
  if (!split_counter_line(line, parsed, true)) return;
  facts.colon = static_cast<std::int32_t>(parsed.name.size());
  facts.count = parsed.count;
  const char* end = line.data() + line.size();
  const char* paren = padded_find_byte(parsed.after_count, end, '(');
  if (paren == nullptr) return;
  facts.paren = static_cast<std::int32_t>(paren - line.data());
  facts.form = line_facts::list_form::other;
  std::array<std::uint64_t, NFS_PROC_COUNT> values{};
  if (!add_list(paren + 1, end, values.data())) return;
  for (std::size_t i = 0; i < NFS_PROC_COUNT; ++i) {
    if (values[i] > UINT16_MAX) return;
    facts.values[i] = static_cast<std::uint16_t>(values[i]);
  }
  facts.form = line_facts::list_form::usual;
}

#if defined(RPCSIGHT_SHORT_LIST_AVX2)
// Whether the section readers built for AVX2 may run on this machine: the
// list reading built for it does.
bool avx2_readers_run_here() {
  static const bool avx2 = !short_list_readings().empty();
  return avx2;
}
#endif

// A named counter line whose facts were found ahead of time.
[[gnu::always_inline]] inline void read_named_counter_facts(std::string_view line,
                                                            const line_facts& facts,
                                                            counter_table& table) {
  if (facts.colon < 0) return;
  named_counter* counter =
      find_or_add_counter(table, line.substr(0, static_cast<std::size_t>(facts.colon)));
  if (counter == nullptr) return;
  add_figure(counter->total, facts.count);
  if (facts.form == line_facts::list_form::usual) {
    for (std::size_t i = 0; i < NFS_PROC_COUNT; ++i) counter->proc_counts[i] += facts.values[i];
  } else if (facts.form == line_facts::list_form::other) {
    add_proc_counts(line.substr(static_cast<std::size_t>(facts.paren) + 1), counter->proc_counts);
  }
}

#if defined(RPCSIGHT_SHORT_LIST_AVX2)
__attribute__((target("avx2,bmi,popcnt"), flatten)) void study_counter_line_avx2(
    std::string_view line, line_facts& facts) {
  study_counter_line_with(line, facts, short_list_avx2::add_short_list_avx2);
}

// The section reader built for AVX2 as a whole, with the list reading and
// everything else it calls built into it: a section holds hundreds of
// lines, and each would otherwise pay for a call through a pointer.
__attribute__((target("avx2,bmi,popcnt"), flatten)) void read_named_counters_section_avx2(
    line_reader& in, counter_table& table) {
  read_section<short_list_avx2::avx2_line_feeds>(in, [&](std::string_view line) {
    if (const line_facts* facts = in.facts_of(line)) {
      read_named_counter_facts(line, *facts, table);
      return;
    }
    read_named_counter_line_with(
        line, table, true,
        [](std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
          if (!short_list_avx2::add_short_list_avx2(text.data(), text.data() + text.size(),
                                                    counts.data())) {
            add_proc_counts(text, counts);
          }
        });
  });
}
#endif

}  // namespace

void study_counter_line(std::string_view line, line_facts& facts) {
#if defined(RPCSIGHT_SHORT_LIST_AVX2)
  if (avx2_readers_run_here()) {
    study_counter_line_avx2(line, facts);
    return;
  }
#endif
  study_counter_line_with(line, facts, add_short_list);
}

void read_named_counter_line(std::string_view line, counter_table& table, bool padded) {
  read_named_counter_line_with(
      line, table, padded,
      [padded](std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& counts) {
        add_proc_counts(text, counts, padded);
      });
}

void read_date_section(line_reader& in, log_stats& stats) {
  read_section(in, [&](std::string_view line) { read_date_line(line, stats); });
}

void read_total_packets_section(line_reader& in, log_stats& stats) {
  read_section(in, [&](std::string_view line) { read_total_packets_line(line, stats); });
}

namespace {

// A packet counter line whose facts were found ahead of time.
[[gnu::always_inline]] inline void read_packet_counter_facts(std::string_view line,
                                                             const line_facts& facts,
                                                             log_stats& stats, int& expected) {
  if (facts.colon < 0) return;
  int category =
      find_packet_category(stats, line.substr(0, static_cast<std::size_t>(facts.colon)), expected);
  if (category < 0) return;
  add_figure(stats.packet_counters[static_cast<std::size_t>(category)].total, facts.count);
  expected = category + 1;
}

template <typename LineFeeds>
[[gnu::always_inline]] inline void read_packet_counters_with(line_reader& in, log_stats& stats) {
  int expected = 0;
  read_section<LineFeeds>(in, [&](std::string_view line) {
    if (const line_facts* facts = in.facts_of(line)) {
      read_packet_counter_facts(line, *facts, stats, expected);
    } else {
      read_packet_counter_line(line, stats, expected, true);
    }
  });
}

#if defined(RPCSIGHT_SHORT_LIST_AVX2)
// Built for AVX2 as a whole, for the wider search for line feeds.
__attribute__((target("avx2"), flatten)) void read_packet_counters_section_avx2(line_reader& in,
                                                                                log_stats& stats) {
  read_packet_counters_with<short_list_avx2::avx2_line_feeds>(in, stats);
}
#endif

}  // namespace

void read_packet_counters_section(line_reader& in, log_stats& stats) {
#if defined(RPCSIGHT_SHORT_LIST_AVX2)
  if (avx2_readers_run_here()) {
    read_packet_counters_section_avx2(in, stats);
    return;
  }
#endif
  read_packet_counters_with<sse2_line_feeds>(in, stats);
}

void read_named_counters_section(line_reader& in, counter_table& table) {
#if defined(RPCSIGHT_SHORT_LIST_AVX2)
  if (avx2_readers_run_here()) {
    read_named_counters_section_avx2(in, table);
    return;
  }
#endif
  read_section(in, [&](std::string_view line) {
    if (const line_facts* facts = in.facts_of(line)) {
      read_named_counter_facts(line, *facts, table);
    } else {
      read_named_counter_line(line, table, true);
    }
  });
}

}  // namespace rpcsight
