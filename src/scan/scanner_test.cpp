#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rpcsight {
namespace {

struct scan_run {
  scan_end how;
  std::string report;
  std::unique_ptr<log_stats> stats;
  std::string unread;  // what the scanner left of the input
};

scan_run scan(std::string_view log, std::int32_t entry_limit = -1) {
  options opts;
  opts.entry_limit = entry_limit;
  scan_run run{scan_end::end_of_input, "", std::make_unique<log_stats>(), ""};
  string_source source(log);
  line_reader in(source);
  output out;
  run.how = scan_log(in, *run.stats, opts, out);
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

}  // namespace
}  // namespace rpcsight
