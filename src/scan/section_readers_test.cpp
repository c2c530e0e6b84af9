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
#include "scan/proc_list.h"

namespace rpcsight {
namespace {

// A line as the reader hands it out: followed by LINE_PADDING bytes that
// may be read, filled with `fill` so that a reading that looks past the
// line's end finds what could pass for more of it.
class padded_line {
 public:
  explicit padded_line(std::string_view text, std::string_view fill = "7") : size_(text.size()) {
    bytes_.assign(text);
    while (bytes_.size() < size_ + LINE_PADDING) bytes_.append(fill);
  }
  std::string_view text() const { return std::string_view(bytes_).substr(0, size_); }
  operator std::string_view() const { return text(); }

 private:
  std::string bytes_;
  std::size_t size_;
};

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

// The list rule written the plain way, with the platform's strtol and strchr;
// `lowered`, where given, tells whether a value was negative.
std::array<std::uint64_t, NFS_PROC_COUNT> plain_proc_counts(const std::string& text,
                                                            bool* lowered = nullptr) {
  std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
  const char* value = text.c_str();
  if (lowered != nullptr) *lowered = false;
  for (std::size_t k = 0;;) {
    const auto figure = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    counts[k] += static_cast<std::uint64_t>(static_cast<std::int64_t>(figure));
    if (lowered != nullptr && figure < 0) *lowered = true;
    const char* slash = std::strchr(value, '/');
    if (slash == nullptr || ++k == NFS_PROC_COUNT) return counts;
    value = slash + 1;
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

// Entries that name their counters in the same order, with names that are
// prefixes of one another, an empty name, a second colon, lines without one,
// counters missing from some entries and, in some rounds, more names than a
// table holds: read as a section, the table ends as the plain reading's.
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
    auto stats = std::make_unique<log_stats>();
    string_source source(section, 1 + rng() % 5000);
    line_reader in(source);
    read_named_counters_section(in, stats->nfs_counters);
    const counter_table& table = stats->nfs_counters;
    ASSERT_EQ(table.used, plain.size());
    EXPECT_EQ(table.negative_figures(), lowered);
    for (std::size_t i = 0; i < table.used; ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      EXPECT_EQ(table.slots[i].name, plain[i].name);
      EXPECT_EQ(table.slots[i].total, plain[i].total);
      EXPECT_EQ(table.slots[i].proc_counts, plain[i].proc_counts);
    }
  }
}

// A list of the given text, read by the portable reading and by
// add_proc_counts, must add what the plain rule adds, and tell whether a
// value was negative; the AVX2 and AVX-512 readings, where the machine has
// them, either agree or leave the counts alone.
void expect_list_read_as_plain_rule(const std::string& text, std::string_view fill) {
  SCOPED_TRACE("list: " + text);
  const padded_line list(text, fill);
  bool lowered = false;
  const std::array<std::uint64_t, NFS_PROC_COUNT> expected = plain_proc_counts(text, &lowered);
  std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
  ASSERT_EQ(add_proc_counts(list, counts), lowered);
  ASSERT_EQ(counts, expected);
  counts = {};
  ASSERT_EQ(add_proc_counts_portably(list, counts), lowered);
  ASSERT_EQ(counts, expected);
  for (usual_list_reading reading : {avx2_list_reading(), avx512_list_reading()}) {
    if (reading == nullptr) continue;
    counts = {};
    const std::string_view t = list;
    if (reading(t.data(), t.data() + t.size(), counts.data())) {
      ASSERT_EQ(counts, expected);
    } else {
      ASSERT_EQ(counts, (std::array<std::uint64_t, NFS_PROC_COUNT>{}));
    }
  }
}

TEST(AddProcCounts, ReadsListsCutShortAtTheirEnd) {
  for (const char* text :
       {"1/2/3/4/5/6/7/8/9/10/11/12/13/ 14/", "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/",
        "1005/134/015/5/638/5/8/4/5//91/99/x24/631/4/(5/", "10/20/30/40/50/60/70/80/90/100/110/",
        "10/20/30/40/50/60/70/80/90/100/110/12", "", "7"}) {
    expect_list_read_as_plain_rule(text, "/9");
  }
}

TEST(AddProcCounts, EveryReadingAgreesWithThePlainRuleOnRandomLists) {
  std::mt19937 rng(1218);
  const std::string odd = " \t-+x)(\n";
  for (int round = 0; round < 50000; ++round) {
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
    expect_list_read_as_plain_rule(text, "/1");
  }
}

// Lists of the monitor's own form, eighteen values of one to four digits,
// some running past 64 bytes or past 128, and lists one change away from
// it, followed by padding of random bytes.
TEST(AddProcCounts, EveryReadingAgreesOnListsOfTheUsualFormAndNearIt) {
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
    std::string fill;
    for (int i = 0; i < 16; ++i) fill += odd[rng() % odd.size()];
    expect_list_read_as_plain_rule(text, fill);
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
