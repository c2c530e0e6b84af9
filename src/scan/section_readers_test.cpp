// The section readers, line by line against tables of cases and whole
// named-counters sections against the plain reading, in every build.
#include "scan/section_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/cpu_builds.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "scan/test_lists.h"

namespace rpcsight {
namespace {

using rpcsight_test::padded_line;
using rpcsight_test::plain_proc_counts;

TEST(ReadDateLine, TakesTheTextAfterTheLabel) {
  auto stats = std::make_unique<log_stats>();
  read_date_line(padded_line("Date:Fri Dec 18\n"), *stats);
  read_date_line(padded_line(" Date: Fri Dec 18\n"), *stats);
  read_date_line(padded_line("NFS Read: 5 1% 5\n"), *stats);
  EXPECT_FALSE(stats->start_time);
  read_date_line(padded_line("Date: Fri Dec 18 12:00:10 2026\n"), *stats);
  read_date_line(padded_line("Date: \n"), *stats);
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
    read_total_packets_line(padded_line(r.line), *stats);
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
    // With the category the section expects next first, the line's own,
    // and another.
    const padded_line line(r.line);
    {
      for (int first_expected : {0, r.category < 0 ? 3 : r.category, 15}) {
        SCOPED_TRACE(std::string(r.line) + ", expecting " + std::to_string(first_expected));
        auto stats = std::make_unique<log_stats>();
        int expected = first_expected;
        read_packet_counter_line(line, *stats, expected);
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
    // Followed by padding that looks like more of a list.
    const padded_line line(r.line, "/(");
    {
      SCOPED_TRACE(r.line);
      auto stats = std::make_unique<log_stats>();
      counter_table& table = stats->nfs_counters;
      read_named_counter_line(line, table);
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

// A named counter table written the plain way: a name is the text before
// the first colon, the count strtol's reading after it, the list the one
// after the first parenthesis after the colon; a full table takes no new
// name. `lowered` counts the counts and lists with a negative figure.
struct plain_counter {
  std::string name;
  std::uint64_t total = 0;
  std::array<std::uint64_t, NFS_PROC_COUNT> proc_counts{};
};

void read_plain_counter_line(const std::string& line, std::vector<plain_counter>& table,
                             std::uint64_t& lowered) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string name = line.substr(0, colon);
  auto counter = std::find_if(table.begin(), table.end(),
                              [&](const plain_counter& c) { return c.name == name; });
  if (counter == table.end()) {
    if (table.size() == NAMED_COUNTER_SLOTS) return;
    table.push_back({name});
    counter = table.end() - 1;
  }
  const std::string rest = line.substr(colon + 1);
  const auto count = static_cast<std::int32_t>(std::strtol(rest.c_str(), nullptr, 10));
  counter->total += static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
  if (count < 0) ++lowered;
  const std::size_t paren = rest.find('(');
  if (paren == std::string::npos) return;
  bool list_lowered = false;
  const auto counts = plain_proc_counts(rest.substr(paren + 1), &list_lowered);
  if (list_lowered) ++lowered;
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) counter->proc_counts[k] += counts[k];
}

void expect_plain_table(const counter_table& table, const std::vector<plain_counter>& plain,
                        std::uint64_t lowered) {
  ASSERT_EQ(table.used, plain.size());
  EXPECT_EQ(table.negative_figures(), lowered);
  for (std::size_t i = 0; i < table.used; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(table.slots[i].name, plain[i].name);
    EXPECT_EQ(table.slots[i].total, plain[i].total);
    EXPECT_EQ(table.slots[i].proc_counts, plain[i].proc_counts);
  }
}

// Entries that name their counters in the same order, with names that are
// prefixes of one another, an empty name, a second colon, lines without one,
// counters missing from some entries and, in some rounds, more names than a
// table holds: read as a section, in every build, the table ends as the
// plain reading's.
TEST(ReadNamedCountersSection, FillsTheTableAsThePlainReadingDoes) {
  std::mt19937 rng(4711);
  const std::vector<std::string> rests = {": 5 1% 5 (1/2/3)\n",
                                          ":12 0% 1 (4/5/6/7/8/9/1/2/3/4/5/6/7/8/9/1/2/3)\n",
                                          ":x: 5 (9)\n",
                                          ": -3\n",
                                          ": 4 (1/-2/3)\n",
                                          ": -1 1% -1 (-1/2)\n",
                                          " 7 (1)\n",
                                          ":\n",
                                          std::string(":  10 1% 10 (10/20/30/40/50/60/70/80/") +
                                              "90/100/110/120/130/140/150/160/170/180)\n"};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> names = {"vol",          "vol1",          "vo",  "",
                                      "/export/home", "/export/home2", "a b", "x"};
    if (round % 10 == 9) {
      for (int i = 0; i < 1100; ++i) names.push_back("/many/" + std::to_string(i));
    }
    std::shuffle(names.begin(), names.end(), rng);
    std::vector<plain_counter> plain;
    std::uint64_t lowered = 0;
    std::string section = "#\n";
    for (int entry = 0; entry < 20; ++entry) {
      for (const std::string& name : names) {
        if (rng() % 8 == 0) continue;
        const std::string line = name + rests[rng() % rests.size()];
        read_plain_counter_line(line, plain, lowered);
        section += line;
      }
    }
    section += "#\n";
    // Read by the reader, and by the scan loop of every build this machine
    // runs, each with its own reader.
    std::vector<std::unique_ptr<log_stats>> read;
    read.push_back(std::make_unique<log_stats>());
    string_source source(section, 1 + rng() % 5000);
    line_reader in(source);
    read_named_counters_section(in, read.back()->nfs_counters);
    const std::string log = "# nfs counters 1\n" + section;
    for (cpu_build build : {cpu_build::portable, cpu_build::avx2, cpu_build::avx512}) {
      if (build > machine_reach()) break;
      read.push_back(std::make_unique<log_stats>());
      string_source log_source(log, 1 + rng() % 5000);
      line_reader log_in(log_source);
      scan_events none;
      scan_tally tally;
      scan_log_built_for(build, log_in, *read.back(), tally, -1, none);
    }
    for (std::size_t r = 0; r < read.size(); ++r) {
      SCOPED_TRACE(r == 0 ? "the reader" : "build " + std::to_string(r - 1));
      expect_plain_table(read[r]->nfs_counters, plain, lowered);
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
