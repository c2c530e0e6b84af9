#include "scan/section_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/line_reader.h"
#include "scan/short_list.h"

namespace rpcsight {
namespace {

TEST(ReadDateLine, TakesTheTextAfterTheLabel) {
  auto stats = std::make_unique<log_stats>();
  read_date_line("Date:Fri Dec 18\n", *stats);
  read_date_line(" Date: Fri Dec 18\n", *stats);
  read_date_line("NFS Read: 5 1% 5\n", *stats);
  EXPECT_FALSE(stats->start_time);
  read_date_line("Date: Fri Dec 18 12:00:10 2026\n", *stats);
  read_date_line("Date: \n", *stats);
  EXPECT_EQ(*stats->start_time, "Fri Dec 18 12:00:10 2026\n");
  EXPECT_EQ(*stats->end_time, "\n");
}

TEST(ReadTotalPacketsLine, AddsTheThreeFigures) {
  struct row {
    const char* line;
    std::int64_t network, host, dropped;
  };
  const row rows[] = {
      {"Interval Packets:   27151 17782 17\n", 27151, 17782, 17},
      {"Interval Packets: 100-40 2\n", 100, -40, 2},
      {"Interval Packets:100\t40\n2", 100, 40, 2},
      {"Interval Packets: 5 x 7\n", 5, 0, 0},
      {"Interval Packets: 5 6\n", 5, 6, 0},
      {"Interval Packets: - 6 7\n", 0, 0, 0},
      {"Interval Packets: 2147483648 99999999999 -1\n", -2147483648LL, 1215752191, -1},
      {"Interval packets: 1 2 3\n", 0, 0, 0},
      {"Interval Packets 1 2 3\n", 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    auto stats = std::make_unique<log_stats>();
    read_total_packets_line(r.line, *stats);
    EXPECT_EQ(static_cast<std::int64_t>(stats->network_packets), r.network);
    EXPECT_EQ(static_cast<std::int64_t>(stats->host_packets), r.host);
    EXPECT_EQ(static_cast<std::int64_t>(stats->dropped_packets), r.dropped);
  }
}

TEST(ReadPacketCounterLine, AddsToNamedCategoriesOnly) {
  struct row {
    const char* line;
    int category;  // -1: nothing added anywhere
    std::int64_t added;
  };
  const row rows[] = {
      {"NFS3 Read:                     950   5%       1900\n", 0, 950},
      {"NFS3 Read: 40\n", 0, 40},
      {"nfs3 read: 40\n", -1, 0},
      {"NFS3 Read : 40\n", -1, 0},
      {" NFS3 Read: 40\n", -1, 0},
      {"Other Packets: -12 0% 3\n", 15, -12},
      {"Reverse Addr Resol:7", 13, 7},
      {"UDP Packets: many\n", 9, 0},
      {"UDP Packets 40\n", -1, 0},
      {"Date: Fri Dec 18 12:00:10 2026\n", -1, 0},
  };
  for (const row& r : rows) {
    // Read as it stands, and as a line from the reader, followed by padding
    // that looks like more figures; with the category the section expects
    // next first, the line's own, and another.
    const std::string padded = std::string(r.line) + std::string(LINE_PADDING, '7');
    const std::string_view line(padded.data(), std::strlen(r.line));
    for (bool is_padded : {false, true}) {
      for (int first_expected : {0, r.category < 0 ? 3 : r.category, 15}) {
        SCOPED_TRACE(std::string(r.line) + (is_padded ? " (padded)" : "") + ", expecting " +
                     std::to_string(first_expected));
        auto stats = std::make_unique<log_stats>();
        int expected = first_expected;
        read_packet_counter_line(line, *stats, expected, is_padded);
        for (int i = 0; i < static_cast<int>(PACKET_COUNTER_COUNT); ++i) {
          std::int64_t added = i == r.category ? r.added : 0;
          EXPECT_EQ(static_cast<std::int64_t>(stats->packet_counters[i].total), added)
              << "category " << i;
        }
        EXPECT_EQ(expected, r.category < 0 ? first_expected : r.category + 1);
      }
    }
  }
}

TEST(ReadNamedCounterLine, FindsTheCounterAndAddsCountAndList) {
  struct row {
    const char* line;
    bool counted;  // a counter was found or added
    std::string name;
    std::int64_t total;
    std::vector<std::int64_t> procs;  // the first procedures; the rest stay 0
  };
  const row rows[] = {
      {"/export/home:  119   5%  238 (22/14/43/14/48/29/18/1/26/35/41/6/11/40/46/18/7/47)\n",
       true,
       "/export/home",
       119,
       {22, 14, 43, 14, 48, 29, 18, 1, 26, 35, 41, 6, 11, 40, 46, 18, 7, 47}},
      {"vol: 12 1% 12 (1/2/0/0/4)\n", true, "vol", 12, {1, 2, 0, 0, 4}},
      {"vol: 12 1% 12\n", true, "vol", 12, {}},
      {"host:/x: 3 0% 3 (1)\n", true, "host", 0, {1}},
      {": 5 0% 5 (2)\n", true, "", 5, {2}},
      {"  spaced name  : 5\n", true, "  spaced name  ", 5, {}},
      {"no colon 5 (1/2)\n", false, "", 0, {}},
      {"vol: -7 0% 0 (-1/+2/ 3/-0)\n", true, "vol", -7, {-1, 2, 3, 0}},
      {"vol: x 0% 0 (4/5)\n", true, "vol", 0, {4, 5}},
      {"vol: 1 (5//7)\n", true, "vol", 1, {5, 0, 7}},
      {"vol: 1 ()\n", true, "vol", 1, {0}},
      {"vol: 1 (1/2) trailing/9\n", true, "vol", 1, {1, 2, 9}},
      {"vol: 1 (a/b/3x/ -4)\n", true, "vol", 1, {0, 0, 3, -4}},
      {"vol: 1 (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20)\n",
       true,
       "vol",
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"vol: 1 /5 (6)\n", true, "vol", 1, {6}},
      {"vol: 99999999999 (2147483648/4294967296)\n", true, "vol", 1215752191, {-2147483648LL, 0}},
      {"Date: Fri Dec 18 12:00:10 2026\n", true, "Date", 0, {}},
  };
  for (const row& r : rows) {
    // As it stands, and as a line from the reader, followed by padding that
    // looks like more of a list.
    const std::string padded = std::string(r.line) + std::string(LINE_PADDING / 2, '/') +
                               std::string(LINE_PADDING / 2, '(');
    const std::string_view line(padded.data(), std::strlen(r.line));
    for (bool is_padded : {false, true}) {
      SCOPED_TRACE(std::string(r.line) + (is_padded ? " (padded)" : ""));
      auto stats = std::make_unique<log_stats>();
      counter_table& table = stats->nfs_counters;
      read_named_counter_line(line, table, is_padded);
      ASSERT_EQ(table.used, r.counted ? 1u : 0u);
      if (!r.counted) continue;
      const named_counter& counter = table.slots[0];
      EXPECT_EQ(counter.name, r.name);
      EXPECT_EQ(static_cast<std::int64_t>(counter.total), r.total);
      for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
        std::int64_t expected = k < r.procs.size() ? r.procs[k] : 0;
        EXPECT_EQ(static_cast<std::int64_t>(counter.proc_counts[k]), expected) << "procedure " << k;
      }
    }
  }
}

// Entries that name their counters in the same order, with names that are
// prefixes of one another, an empty name, a second colon and lines without
// one: read as padded lines, where the hinted slot is tried first, and as a
// section from the reader, the table ends as it does read the plain way.
TEST(ReadNamedCounterLine, PaddedLinesFillTheTableAsPlainOnesDo) {
  std::mt19937 rng(4711);
  const std::vector<std::string> names = {"vol", "vol1", "vo", "", "/export/home", "/export/home2",
                                          "a b", "x"};
  const std::vector<std::string> rests = {": 5 1% 5 (1/2/3)\n",
                                          ":12 0% 1 (4/5/6/7/8/9/1/2/3/4/5/6/7/8/9/1/2/3)\n",
                                          ":x: 5 (9)\n", ": -3\n", " 7 (1)\n", ":\n",
                                          std::string(":  10 1% 10 (10/20/30/40/50/60/70/80/") +
                                              "90/100/110/120/130/140/150/160/170/180)\n"};
  for (int round = 0; round < 200; ++round) {
    auto plain = std::make_unique<log_stats>();
    auto padded = std::make_unique<log_stats>();
    std::string section = "#\n";
    std::vector<std::string> order = names;
    std::shuffle(order.begin(), order.end(), rng);
    for (int entry = 0; entry < 20; ++entry) {
      for (const std::string& name : order) {
        if (rng() % 8 == 0) continue;  // a counter missing from this entry
        std::string line = name + rests[rng() % rests.size()];
        const std::string with_padding = line + std::string(LINE_PADDING, ':');
        read_named_counter_line(line, plain->nfs_counters);
        read_named_counter_line(std::string_view(with_padding.data(), line.size()),
                                padded->nfs_counters, true);
        section += line;
      }
    }
    auto whole = std::make_unique<log_stats>();
    section += "#\n";
    string_source source(section, 1 + rng() % 5000);
    line_reader in(source);
    read_named_counters_section(in, whole->nfs_counters);
    const counter_table& a = plain->nfs_counters;
    for (const counter_table* b : {&padded->nfs_counters, &whole->nfs_counters}) {
      ASSERT_EQ(a.used, b->used);
      ASSERT_EQ(a.next_hint, b->next_hint);
      for (std::size_t i = 0; i < a.used; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(a.slots[i].name, b->slots[i].name);
        EXPECT_EQ(a.slots[i].total, b->slots[i].total);
        EXPECT_EQ(a.slots[i].proc_counts, b->slots[i].proc_counts);
      }
    }
  }
}

TEST(ReadNamedCounterLine, AddsUpAndDropsLinesOfNewNamesWhenFull) {
  auto stats = std::make_unique<log_stats>();
  counter_table& table = stats->file_counters;
  read_named_counter_line("a: 2 (1/1)\n", table);
  read_named_counter_line("a: 3 (0/2)\n", table);
  EXPECT_EQ(table.slots[0].total, 5u);
  EXPECT_EQ(table.slots[0].proc_counts[1], 3u);
  for (std::size_t i = 1; i < NAMED_COUNTER_SLOTS; ++i) {
    std::string line = std::to_string(i);
    read_named_counter_line(line.append(": 1\n"), table);
  }
  ASSERT_EQ(table.used, NAMED_COUNTER_SLOTS);
  read_named_counter_line("late: 9 (9)\n", table);
  EXPECT_EQ(table.used, NAMED_COUNTER_SLOTS);
  read_named_counter_line("a: 1 (1)\n", table);
  EXPECT_EQ(table.slots[0].total, 6u);
}

// The list rule written the plain way, with the platform's strtol and strchr.
std::array<std::uint64_t, NFS_PROC_COUNT> plain_proc_counts(const std::string& text) {
  std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
  const char* value = text.c_str();
  for (std::size_t k = 0;;) {
    counts[k] += static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(std::strtol(value, nullptr, 10))));
    const char* slash = std::strchr(value, '/');
    if (slash == nullptr || ++k == NFS_PROC_COUNT) return counts;
    value = slash + 1;
  }
}

TEST(AddProcCounts, ReadsListsCutShortAtTheirEnd) {
  struct row {
    std::string text;
    std::vector<std::int64_t> procs;
  };
  const row rows[] = {
      {"1/2/3/4/5/6/7/8/9/10/11/12/13/ 14/", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}},
      {"1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0}},
      {"1005/134/015/5/638/5/8/4/5//91/99/x24/631/4/(5/",
       {1005, 134, 15, 5, 638, 5, 8, 4, 5, 0, 91, 99, 0, 631, 4, 0, 0, 0}},
      {"10/20/30/40/50/60/70/80/90/100/110/", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 0}},
      {"10/20/30/40/50/60/70/80/90/100/110/12", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 12}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("list: " + r.text);
    std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
    add_proc_counts(r.text, counts);
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      std::int64_t expected = k < r.procs.size() ? r.procs[k] : 0;
      EXPECT_EQ(static_cast<std::int64_t>(counts[k]), expected) << "procedure " << k;
    }
  }
}

TEST(AddProcCounts, AgreesWithThePlainRuleOnRandomLists) {
  std::mt19937 rng(1218);
  const std::string odd = " \t-+x)(\n";
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    std::size_t values = rng() % 24;
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += '/';
      std::size_t digits = rng() % 5 == 0 ? rng() % 22 : rng() % 4;
      for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
      if (rng() % 12 == 0) text.insert(text.size() - digits, 1, odd[rng() % odd.size()]);
    }
    // Lists may be cut anywhere: by the end of the input, a NUL byte or a
    // long line's first piece.
    const char* const endings[] = {")\n", ")\n", ")\n", ")/7\n", "/", "", " ", ")"};
    text += endings[rng() % 8];
    SCOPED_TRACE("list: " + text);
    std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
    add_proc_counts(text, counts);
    ASSERT_EQ(counts, plain_proc_counts(text));
  }
}

// Lists of the monitor's own form, eighteen values of one to four digits,
// some running past 64 bytes or past 128, and lists one change away from
// it, read from text followed by padding of random bytes as lines from the
// reader are.
TEST(AddProcCounts, ReadsPaddedListsAsThePlainRuleDoes) {
  std::mt19937 rng(2026);
  const std::string odd = " \t-+x)(/\n0123456789";
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    std::size_t values = 16 + rng() % 5;
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += '/';
      std::size_t digits = rng() % 20 == 0 ? 5 : 1 + rng() % 4;
      for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    }
    const char* const endings[] = {")\n", ")\n", ")/7\n", "/", "", " 5)", "\n", "x"};
    text += endings[rng() % 8];
    switch (rng() % 4) {
      case 0:  // a byte changed, added or taken out anywhere
        text[rng() % text.size()] = odd[rng() % odd.size()];
        break;
      case 1:
        text.insert(rng() % (text.size() + 1), 1, odd[rng() % odd.size()]);
        break;
      case 2:
        text.erase(rng() % text.size(), 1);
        break;
      default:
        break;
    }
    std::string padded = text;
    for (std::size_t i = 0; i < LINE_PADDING; ++i) padded += odd[rng() % odd.size()];
    SCOPED_TRACE("list: " + text);
    const std::array<std::uint64_t, NFS_PROC_COUNT> expected = plain_proc_counts(text);
    std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
    add_proc_counts(std::string_view(padded).substr(0, text.size()), counts, true);
    ASSERT_EQ(counts, expected);
    // Every vector reading this machine has, not only the one in use: each
    // either reads the list as the plain rule does or leaves it alone.
    for (const short_list_reading& reading : short_list_readings()) {
      SCOPED_TRACE(reading.name);
      std::array<std::uint64_t, NFS_PROC_COUNT> read{};
      if (reading.add(padded.data(), padded.data() + text.size(), read.data())) {
        ASSERT_EQ(read, expected);
      } else {
        ASSERT_EQ(read, (std::array<std::uint64_t, NFS_PROC_COUNT>{}));
      }
    }
  }
}

std::unique_ptr<log_stats> read_sections(std::string_view text, std::string& rest) {
  auto stats = std::make_unique<log_stats>();
  string_source source(text);
  line_reader in(source);
  read_packet_counters_section(in, *stats);
  rest.clear();
  std::string_view line;
  while (in.next(line)) rest += line;
  return stats;
}

TEST(ReadSection, EndsAtItsSecondSeparator) {
  std::string rest;
  auto stats = read_sections("NFS Read: 1\n#\nNFS Read: 2\n#\nNFS Read: 4\n# end\n", rest);
  // Data lines before the first separator count like those after it.
  EXPECT_EQ(stats->packet_counters[2].total, 3u);
  EXPECT_EQ(rest, "NFS Read: 4\n# end\n");
}

TEST(ReadSection, RunsOnWithoutItsSeparators) {
  std::string rest;
  auto stats =
      read_sections("#\nNFS Read: 1\n# end\n# endlog\n# startlog\nNFS Read: 2\n#\n# begin\n", rest);
  EXPECT_EQ(stats->packet_counters[2].total, 3u);
  EXPECT_EQ(rest, "# begin\n");
  stats = read_sections("#\nNFS Read: 1\n", rest);
  EXPECT_EQ(stats->packet_counters[2].total, 1u);
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace rpcsight
