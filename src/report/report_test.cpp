// The report's pages: the header block, the shares and their rounding,
// long labels, the layout, and the three breakdown pages.
#include "report/report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "stats/shares.h"

namespace rpcsight {
namespace {

// Each call prints into its own fresh output, so the text returned is one whole page, and pages
// from two calls can be compared or searched separately.
std::string summary_of(const log_stats& stats, bool verbose = false) {
  output out;
  print_summary(stats, verbose, out);
  return out.text();
}

// The line of the summary that starts with `label` after its indent.
std::string line_of(const std::string& page, const std::string& label) {
  // The indent is part of the search and of the result, so expected lines begin with four spaces.
  // The first match wins, so callers pass the colon where one name begins another: "/export:" does
  // not match "/export/a:".
  std::size_t at = page.find("    " + label);
  // Without this, substr would throw on npos; the marker makes an absent line show up as an
  // ordinary mismatch.
  if (at == std::string::npos) return "<missing>";
  return page.substr(at, page.find('\n', at) - at);
}

// The two host labels share a line because the line break after a host comes from the host text
// itself, which is empty here. The header adds just the last line break.
TEST(PrintReportHeader, ShowsAbsentTimesAndEmptyHosts) {
  auto stats = std::make_unique<log_stats>();
  output out;
  print_report_header(*stats, out);
  EXPECT_EQ(out.text(),
            "Rpcsight logfile summary:\n"
            "    Log time:     (null) to (null)\n"
            "    Log entries:  0\n"
            "    Packets from:     Packets to:   \n");
}

// "Fri Dec 18 12:00:10 2026" is exactly 24 characters, so the cut drops the line break from the
// first time and " and more" with its line break from the second. The host texts keep theirs,
// which is why a blank line ends this header.
TEST(PrintReportHeader, CutsTimesAt24Characters) {
  auto stats = std::make_unique<log_stats>();
  record_entry_time(*stats, "Fri Dec 18 12:00:10 2026\n");
  record_entry_time(*stats, "Sat Dec 19 12:00:10 2026 and more\n");
  stats->entry_count = 2;
  set_host_text(stats->packets_from, "alpha\n");
  set_host_text(stats->packets_to, "beta\n");
  output out;
  print_report_header(*stats, out);
  EXPECT_EQ(out.text(),
            "Rpcsight logfile summary:\n"
            "    Log time:     Fri Dec 18 12:00:10 2026 to Sat Dec 19 12:00:10 2026\n"
            "    Log entries:  2\n"
            "    Packets from: alpha\n"
            "    Packets to:   beta\n\n");
}

TEST(PrintSummary, SharesOfCategoriesAreOfHostPackets) {
  struct row {
    std::uint64_t network, host, total;
    const char* share;
  };
  // 50 packets are 25% of the 200 to the host, where they would be 5% of the 1000 on the network.
  // A zero in either figure gives 0%, and a share above 100% is printed as it is.
  const row rows[] = {
      {1000, 200, 50, "     25%"}, {0, 200, 50, "      0%"},
      {1000, 0, 50, "      0%"},   {1000, 3, 1, "     33%"},
      {1000, 3, 2, "     67%"},    {1000, 8, 1, "     12%"},  // 12.5 rounds to even
      {1000, 8, 3, "     38%"},                               // 37.5 rounds to even
      {1000, 1, 5, "    500%"},    {1000, 7, 0, "      0%"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.total) + " of " + std::to_string(r.host));
    auto stats = std::make_unique<log_stats>();
    stats->network_packets = r.network;
    stats->host_packets = r.host;
    stats->packet_counters[8].total = r.total;
    // Totals are set right in eight places. The padding is an unsigned subtraction, so a row with
    // a total of more than eight digits would wrap it around and ask for an impossibly long
    // string.
    EXPECT_EQ(
        line_of(summary_of(*stats), "TCP Packets:"),
        "    TCP Packets:              " + std::string(8 - std::to_string(r.total).size(), ' ') +
            std::to_string(r.total) + " " + r.share);
  }
}

TEST(PrintSummary, SharesAreComputedInSinglePrecision) {
  // 200000001 becomes 200000000 in single precision, so 3000000 of it is
  // 1.5% and rounds to even, 2; in double precision it would be 1.49999999%.
  auto stats = std::make_unique<log_stats>();
  // Any figure but zero will do: with no network packets the share would be 0% whatever the host
  // figure.
  stats->network_packets = 1;
  stats->host_packets = 200000001;
  stats->packet_counters[0].total = 3000000;
  EXPECT_EQ(line_of(summary_of(*stats), "NFS3 Read:"),
            "    NFS3 Read:                 3000000       2%");
}

// The divisor is 150 + 50 = 200 for both tables, so 300 gives 150% and 20 gives 10%. If the 1000
// of category 0 counted too, 300 of 1200 would give 25%.
TEST(PrintSummary, NamedCounterSharesAreOfNfsReadAndWrite) {
  auto stats = std::make_unique<log_stats>();
  stats->packet_counters[NFS_READ_CATEGORY].total = 150;
  stats->packet_counters[NFS_WRITE_CATEGORY].total = 50;
  stats->packet_counters[0].total = 1000;  // NFS version 3 does not count
  find_or_add_counter(stats->nfs_counters, "/export")->total = 300;
  find_or_add_counter(stats->file_counters, "/export/a")->total = 20;
  std::string page = summary_of(*stats);
  EXPECT_EQ(line_of(page, "/export:"), "    /export:                       300     150%");
  EXPECT_EQ(line_of(page, "/export/a:"), "    /export/a:                      20      10%");

  // With both categories at zero there is nothing to divide by, and the counter must still be
  // listed, at 0%.
  stats->packet_counters[NFS_READ_CATEGORY].total = 0;
  stats->packet_counters[NFS_WRITE_CATEGORY].total = 0;
  page = summary_of(*stats);
  EXPECT_EQ(line_of(page, "/export:"), "    /export:                       300       0%");
}

TEST(NfsCallTotal, DoesNotWrapPast32Bits) {
  auto stats = std::make_unique<log_stats>();
  // The sum, 5000000000, would be 705032704 if it wrapped at 32 bits. It is exact in single
  // precision, so comparing with equality is sound.
  stats->packet_counters[NFS_READ_CATEGORY].total = 3000000000u;
  stats->packet_counters[NFS_WRITE_CATEGORY].total = 2000000000u;
  EXPECT_EQ(nfs_call_total(*stats), 5000000000.0f);
  find_or_add_counter(stats->nfs_counters, "busy")->total = 2500000000u;
  EXPECT_EQ(line_of(summary_of(*stats), "busy:"),
            "    busy:                     2500000000      50%");
  // A log whose figures add up negative still divides by what they add up to.
  stats->packet_counters[NFS_READ_CATEGORY].total = static_cast<std::uint64_t>(-400);
  stats->packet_counters[NFS_WRITE_CATEGORY].total = 200;
  EXPECT_EQ(nfs_call_total(*stats), -200.0f);
}

// Neither the 30-character name nor the twelve-digit total is cut; a single space still parts
// them. The share is 0% because no NFS reads or writes are set.
TEST(PrintSummary, ALongLabelPushesItsLineRight) {
  auto stats = std::make_unique<log_stats>();
  std::string name(30, 'n');
  find_or_add_counter(stats->nfs_counters, name)->total = 123456789012;
  EXPECT_EQ(line_of(summary_of(*stats), name), "    " + name + ": 123456789012       0%");
}

TEST(PrintSummary, PageLayout) {
  auto stats = std::make_unique<log_stats>();
  std::string page = summary_of(*stats);
  const std::string categories_start =
      "Total packets:\n"
      "           0 (network)        0 (to host)        0 (dropped)\n\n"
      "Packet counters:\n"
      "    NFS3 Read:                       0       0%\n";
  // The text is searched for, not compared from the start, because the report header comes before
  // it on the page.
  EXPECT_NE(page.find(categories_start), std::string::npos);
  EXPECT_NE(page.find("    Other RPC Packets:               0       0%\n\n"
                      "    TCP Packets:                     0       0%\n"),
            std::string::npos);
  // With both tables of named counters empty, the form feed follows the last category directly.
  EXPECT_TRUE(page.ends_with("    Other Packets:                   0       0%\n\f"));

  // A counter with a total of zero is still listed, and its presence alone brings in the heading
  // of its table.
  find_or_add_counter(stats->file_counters, "f");
  page = summary_of(*stats);
  EXPECT_TRUE(
      page.ends_with("    Other Packets:                   0       0%\n"
                     "\nFile counters:\n"
                     "    f:                               0       0%\n\f"));
  // The NFS table is still empty, so its heading must be left out although the file table is
  // printed.
  EXPECT_EQ(page.find("NFS counters:"), std::string::npos);
}

TEST(PrintProcBreakdown, ThreePagesOfSixProcedures) {
  auto stats = std::make_unique<log_stats>();
  named_counter* nfs = find_or_add_counter(stats->nfs_counters, "/export");
  // Each count equals its procedure's index, so a swapped, skipped or repeated column changes the
  // text: part 1 shows 0 to 5, part 2 shows 6 to 11 and part 3 shows 12 to 17.
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) nfs->proc_counts[k] = k;
  // This name is wider than the name column, so it is printed whole and pushes its figures right
  // of the headings.
  find_or_add_counter(stats->file_counters, "a-rather-long-file-name-here");
  output out;
  print_proc_breakdown(*stats, out);
  const std::string header =
      "Rpcsight logfile summary:\n"
      "    Log time:     (null) to (null)\n"
      "    Log entries:  0\n"
      "    Packets from:     Packets to:   \n";
  EXPECT_EQ(
      out.text(),
      header +
          "NFS Procedure Call Summary (part 1):\n"
          "                         NULLPROC  GETATTR  SETATTR  GETROOT   LOOKUP READLINK \n"
          "/export                         0        1        2        3        4        5 \n"
          "\n"
          "a-rather-long-file-name-here       0        0        0        0        0        0 \n"
          "\f" +
          header +
          "NFS Procedure Call Summary (part 2):\n"
          "                             READ   WCACHE    WRITE   CREATE   REMOVE   RENAME \n"
          "/export                         6        7        8        9       10       11 \n"
          "\n"
          "a-rather-long-file-name-here       0        0        0        0        0        0 \n"
          "\f" +
          header +
          "NFS Procedure Call Summary (part 3):\n"
          "                             LINK  SYMLINK    MKDIR    RMDIR  READDIR   STATFS \n"
          "/export                        12       13       14       15       16       17 \n"
          "\n"
          "a-rather-long-file-name-here       0        0        0        0        0        0 \n"
          "\f");
}

TEST(PrintSummary, VerboseAddsTheBreakdownAfterTheFormFeed) {
  auto stats = std::make_unique<log_stats>();
  std::string plain = summary_of(*stats, false);
  std::string verbose = summary_of(*stats, true);
  // An assertion that stops the test, because the substr below relies on the verbose text being at
  // least as long as the plain one.
  ASSERT_TRUE(verbose.starts_with(plain));
  output breakdown;
  print_proc_breakdown(*stats, breakdown);
  EXPECT_EQ(verbose.substr(plain.size()), breakdown.text());
}

}  // namespace
}  // namespace rpcsight
