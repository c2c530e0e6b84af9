// The scan loop: its reports and events in the order of the log, the entry
// limit, and the same report from every build and whatever the read sizes.
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "scan/section_readers.h"
#include "test_logs.h"

namespace rpcsight {
namespace {

struct scan_run {
  scan_end how;
  std::string report;
  std::unique_ptr<log_stats> stats;
  std::string unread;  // what the scanner left of the input
};

scan_run scan(std::string_view log, std::int32_t entry_limit = -1) {
  scan_run run{scan_end::end_of_input, "", std::make_unique<log_stats>(), ""};
  string_source source(log);
  line_reader in(source);
  output out;
  report_printer printer(false, out);
  scan_tally tally;
  run.how = scan_log(in, *run.stats, tally, entry_limit, printer);
  run.report = out.text();
  std::string_view line;
  while (in.next(line)) run.unread += line;
  return run;
}

std::size_t pages(const std::string& report) {
  return static_cast<std::size_t>(std::count(report.begin(), report.end(), '\f'));
}

TEST(ScanLog, ReportsAtEveryEndOfLogAndAtTheEndOfAnOpenLog) {
  struct row {
    const char* log;
    std::size_t reports;
    std::int32_t entries;  // in the store at the end
  };
  const row rows[] = {
      {"", 1, 0},
      {"# end\n# end\n", 1, 2},
      {"# startlog\n# end\n# endlog\n", 1, 1},
      {"# startlog\n# end\n# endlog\n# startlog\n# end\n# end\n# endlog\n", 2, 2},
      {"# startlog\n# end\n# endlog\n# startlog\n# end\n", 2, 1},
      {"# end\n# endlog\n# end\n# endlog\n", 2, 2},
      {"# end\n# endlog\n# end\n", 1, 2},
      {"# end\n# endlog", 1, 1},
      {"# end \n# END\n# end\r\n#end\n", 1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.log);
    scan_run run = scan(r.log);
    EXPECT_EQ(run.how, scan_end::end_of_input);
    EXPECT_EQ(pages(run.report), r.reports);
    EXPECT_EQ(run.stats->entry_count, r.entries);
  }
}

TEST(ScanLog, StopsAtTheEntryLimitWithoutReadingOn) {
  scan_run run = scan("# end\n# end\n# end\nrest\n# end\n", 2);
  EXPECT_EQ(run.how, scan_end::entry_limit);
  EXPECT_EQ(pages(run.report), 1u);
  EXPECT_EQ(run.stats->entry_count, 2);
  EXPECT_EQ(run.unread, "# end\nrest\n# end\n");

  // The limit counts per log.
  run = scan("# end\n# startlog\n# end\n# end\n# startlog\n# end\n", 2);
  EXPECT_EQ(run.how, scan_end::entry_limit);
  EXPECT_EQ(run.unread, "# startlog\n# end\n");
}

TEST(ScanLog, StoresHostTextsAsTheyStand) {
  scan_run run = scan("#    Packets from: alpha.example\n#    Packets to:   beta");
  EXPECT_STREQ(run.stats->packets_from.data(), "alpha.example\n");
  EXPECT_STREQ(run.stats->packets_to.data(), "beta");
  // They survive a new log.
  run = scan("#    Packets from: a\n# startlog\n");
  EXPECT_STREQ(run.stats->packets_from.data(), "a\n");
}

TEST(ScanLog, HandsSectionsToTheirReaders) {
  scan_run run = scan(
      "# begin\n#\nDate: one\n#\n"
      "# total packets   (network)\n#\nInterval Packets: 10 5 1\n#\n"
      "# packet counters  int\n#\nNFS Read: 4\n#\n"
      "# nfs counters   int\n#\n/vol: 3 (1/2)\n#\n"
      "# file counters   int\n#\n/vol/f: 2\n#\n"
      "# end\n");
  const log_stats& stats = *run.stats;
  EXPECT_EQ(*stats.start_time, "one\n");
  EXPECT_EQ(stats.network_packets, 10u);
  EXPECT_EQ(stats.host_packets, 5u);
  EXPECT_EQ(stats.dropped_packets, 1u);
  EXPECT_EQ(stats.packet_counters[2].total, 4u);
  EXPECT_EQ(stats.nfs_counters.slots[0].name, "/vol");
  EXPECT_EQ(stats.nfs_counters.slots[0].proc_counts[1], 2u);
  EXPECT_EQ(stats.file_counters.slots[0].total, 2u);
  EXPECT_EQ(stats.entry_count, 1);

  // A header without its trailing space is no header; one that ends the
  // input starts its reader, which meets the end at once.
  run = scan("# nfs counters\n#\n/vol: 3\n#\n# file counters ");
  EXPECT_TRUE(run.stats->nfs_counters.empty());
  EXPECT_EQ(pages(run.report), 1u);
}

// Notes every event as a letter: B (dated entry begun), b (undated), E, S
// (a log starting), R (report due); with the entry count at each.
class event_log : public scan_events {
 public:
  void entry_begun(const log_stats& stats, bool dated) override { note(dated ? 'B' : 'b', stats); }
  void entry_ended(const log_stats& stats) override { note('E', stats); }
  void log_starting(const log_stats& stats) override { note('S', stats); }
  bool report_due(const log_stats& stats) override {
    note('R', stats);
    return true;
  }
  std::string events;

 private:
  void note(char event, const log_stats& stats) {
    events += event;
    events += std::to_string(stats.entry_count);
  }
};

TEST(ScanLog, TellsItsEventsInTheOrderOfTheLog) {
  struct row {
    const char* log;
    std::int32_t entry_limit;
    const char* events;
  };
  const row rows[] = {
      {"", -1, "R0"},
      {"# startlog\n# begin\n#\nDate: one\n#\n# end\n# begin\n#\n#\n# end\n# endlog\n", -1,
       "S0B0E1b1E2R2"},
      // A date outside the date section does not date the entry.
      {"# begin\n#\n#\nDate: late\n# end\n", -1, "b0E1R1"},
      // The end of input reports a log not closed, and only that.
      {"# end\n# endlog\n# startlog\n# end\n", -1, "E1R1S1E1R1"},
      {"# end\n# endlog\n# end\n", -1, "E1R1E2"},
      // The entry limit reports once and stops.
      {"# begin\n#\nDate: x\n#\n# end\n# end\n# end\n", 2, "B0E1E2R2"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.log);
    auto stats = std::make_unique<log_stats>();
    string_source source(r.log);
    line_reader in(source);
    event_log events;
    scan_tally tally;
    scan_log(in, *stats, tally, r.entry_limit, events);
    EXPECT_EQ(events.events, r.events);
  }
}

// The tally counts the top-level lines of the log's grammar and those passed
// over; a section's lines are its reader's, counted with its header.
TEST(ScanLog, TalliesTheLinesOfTheGrammarAndThosePassedOver) {
  const struct {
    const char* log;
    std::uint64_t recognised;
    std::uint64_t passed_over;
  } rows[] = {
      {"", 0, 0},
      {"README\n\nSee below.\n", 0, 3},
      {"<html>\n# Title\n#!/bin/sh\n# end \n", 0, 4},
      {"# startlog\n#    Packets from: a\n#    Packets to:   b\n# end\n# endlog\n", 5, 0},
      {"#\n", 1, 0},
      {"# begin\n#\nDate: x\nnot a date\n#\n# end\n", 2, 0},
      {"# nfs counters \n#\n/a: 1 1% 1\n#\nafter\n# total packets \n#\nx\n", 2, 1},
      // A section that never ends takes every line after its header.
      {"# file counters \n#\nx\ny\n", 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.log)));
    auto stats = std::make_unique<log_stats>();
    string_source source(row.log);
    line_reader in(source);
    scan_events none;
    scan_tally tally;
    scan_log(in, *stats, tally, -1, none);
    EXPECT_EQ(tally.recognised, row.recognised);
    EXPECT_EQ(tally.passed_over, row.passed_over);
    EXPECT_FALSE(tally.in_section);
  }
}

// However the reads cut the log, within lines, pieces and lists, and however
// often the unfinished line moves in the buffer, the report is the same.
TEST(ScanLog, DamagedLogsGiveTheSameReportWhateverTheReadSizes) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // One round names more counters than a table holds.
    const std::string log = rpcsight_test::damaged_log(rng, 3u << 20, round == 3 ? 3000 : 40);
    std::string reports[2];
    for (int cut = 0; cut < 2; ++cut) {
      auto stats = std::make_unique<log_stats>();
      string_source source(log, cut == 0 ? SIZE_MAX : 1 + rng() % 100000);
      line_reader in(source);
      output out;
      report_printer printer(true, out);
      scan_tally tally;
      scan_log(in, *stats, tally, -1, printer);
      reports[cut] = out.text();
    }
    // The reports are long: only where they part is shown.
    const auto [whole, cut] =
        std::mismatch(reports[0].begin(), reports[0].end(), reports[1].begin(), reports[1].end());
    const auto at = static_cast<std::size_t>(whole - reports[0].begin());
    EXPECT_TRUE(whole == reports[0].end() && cut == reports[1].end())
        << "the reports part at byte " << at << ":\n"
        << reports[0].substr(at, 200) << "\nagainst\n"
        << reports[1].substr(at, 200);
  }
}

// Every build of the scan loop this machine runs, portable, AVX2 and
// AVX-512, reads damaged logs alike.
TEST(ScanLog, EveryBuildOfTheLoopGivesTheSameReport) {
  std::mt19937 rng(1812);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string log = rpcsight_test::damaged_log(rng, 2u << 20, round == 2 ? 3000 : 40);
    std::vector<std::string> reports;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tallies;
    for (cpu_build build : {cpu_build::portable, cpu_build::avx2, cpu_build::avx512}) {
      if (build > machine_reach()) break;
      auto stats = std::make_unique<log_stats>();
      string_source source(log, 1 + rng() % 100000);
      line_reader in(source);
      output out;
      report_printer printer(true, out);
      scan_tally tally;
      scan_log_built_for(build, in, *stats, tally, -1, printer);
      reports.push_back(out.text());
      tallies.emplace_back(tally.recognised, tally.passed_over);
    }
    for (std::size_t i = 1; i < reports.size(); ++i) {
      SCOPED_TRACE("build " + std::to_string(i));
      EXPECT_TRUE(reports[i] == reports[0]);
      EXPECT_EQ(tallies[i], tallies[0]);
    }
  }
}

}  // namespace
}  // namespace rpcsight
