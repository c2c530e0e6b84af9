// The report's tables: the procedures' bars, the counters left out, and
// rates and peaks that are the model's.
#include "export/write/page/report_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

// The texts between `open` and the next `close`, in order.
std::vector<std::string> between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const std::size_t begin = at + open.size();
    found.push_back(text.substr(begin, text.find(close, begin) - begin));
  }
  return found;
}

// A counter's bar shows the share of its calls of each of the procedures
// with the most calls in the table, to a hundredth of a per cent, in two
// classes, the most first; a procedure without calls, or whose count has
// wrapped below zero, has no part of the bar and takes nothing from the
// others, and its count is shown all the same. The legend names the
// coloured procedures in the same order.
TEST(ReportTables, TheBarsPartsAreTheProceduresSharesOfTheCallsAboveZero) {
  auto stats = std::make_unique<log_stats>();
  stats->nfs_counters.slots[0].name = "/export/home";
  stats->nfs_counters.used = 1;
  figures totals;
  totals.categories[2] = 3000000;  // NFS Read
  totals.categories[3] = 1000000;  // NFS Write
  counter_counts counts;
  counts.total = 1000000;
  counts.proc_counts[0] = 1;
  counts.proc_counts[1] = 2;
  counts.proc_counts[3] = static_cast<std::uint64_t>(-4);
  counts.proc_counts[17] = 3;
  totals.nfs_counters.add(0, counts);

  const page_template page(PAGE_HTML);
  std::string table;
  report_tables(page, totals, *stats, nullptr, bucket_kind::hour)
      .write_counter_table([&](std::string_view text) { table += text; }, totals.nfs_counters,
                           stats->nfs_counters, {0}, 0, {"NFS counters", "nfs", "none"}, true);
  EXPECT_EQ(between(table, "<span class=\"part ", "\""),
            (std::vector<std::string>{"k0 w50 h0", "k1 w33 h33", "k2 w16 h67"}));
  // Then those without calls, in the log's order.
  const std::string legend = between(table, "<ul class=\"procedure-keys\"", "</ul>").at(0);
  EXPECT_EQ(between(legend, "<span class=\"swatch\" aria-hidden=\"true\"></span>", "</li>"),
            (std::vector<std::string>{"statfs", "getattr", "nullproc", "setattr", "getroot",
                                      "lookup", "readlink", "other procedures"}));
  const std::vector<std::string> cells = between(table, "<dd>", "</dd>");
  ASSERT_EQ(cells.size(), NFS_PROC_COUNT);
  EXPECT_EQ(cells[2], "0");
  EXPECT_EQ(cells[3], "-4");
  // The report covers no time, and has no rate.
  EXPECT_EQ(between(table, "<td role=\"cell\" class=\"num\">", "</td>"),
            (std::vector<std::string>{"1,000,000", "25%", "\xE2\x80\x93"}));
  EXPECT_EQ(table.find("left-out"), std::string::npos);
}

// What --top left out of a table is said under it, in the page's words.
TEST(ReportTables, ATableSaysHowManyCountersWereLeftOut) {
  auto stats = std::make_unique<log_stats>();
  stats->nfs_counters.slots[0].name = "/export/home";
  stats->nfs_counters.used = 1;
  figures totals;
  totals.nfs_counters.add(0, counter_counts{});
  const page_template page(PAGE_HTML);
  for (const auto& [left_out, line] :
       {std::pair<std::size_t, std::string>{1, "1 more counter is not shown"},
        {1234, "1,234 more counters are not shown"}}) {
    std::string table;
    report_tables(page, totals, *stats, nullptr, bucket_kind::hour)
        .write_counter_table([&](std::string_view text) { table += text; }, totals.nfs_counters,
                             stats->nfs_counters, {0}, left_out, {"NFS counters", "nfs", "none"},
                             true);
    const std::vector<std::string> notes =
        between(table, "<p class=\"table-note left-out\">", "</p>");
    ASSERT_EQ(notes.size(), 1u) << table;
    EXPECT_EQ(notes[0], line + ": --top keeps those with the most calls.");
  }
}

// The rates are the counts over the seconds the report covers, and the
// peaks the model's, with the start of their bucket as its width shows it;
// the RPC and NFS traffic sum their categories under the table.
TEST(ReportTables, RatesArePerSecondCoveredAndPeaksAreTheModels) {
  auto stats = std::make_unique<log_stats>();
  figures totals;
  totals.covered_seconds = 3600;
  totals.network_packets = 100000;
  totals.host_packets = 20000;
  totals.categories[2] = 7200;  // NFS Read
  totals.categories[5] = 1800;  // Port Mapper
  figures first, second;
  first.covered_seconds = second.covered_seconds = 1800;
  first.categories[2] = 5400;
  second.categories[2] = 1800;
  second.categories[5] = 1800;
  peak_table peaks;
  const wall_seconds noon = parse_iso_time("2026-12-18T12:00").value();
  peaks.add({true, noon, noon + 3600, noon, noon, false}, first);
  peaks.add({true, noon + 3600, noon + 7200, noon, noon, false}, second);

  const page_template page(PAGE_HTML);
  std::string rows;
  const report_tables tables(page, totals, *stats, &peaks, bucket_kind::hour);
  tables.write_category_rows([&](std::string_view text) { rows += text; });
  tables.write_traffic_rows([&](std::string_view text) { rows += text; });
  const std::vector<std::string> rates = between(rows, "<td role=\"cell\" class=\"num\">", "</td>");
  // Count and rate, a row a category, then the RPC and the NFS traffic.
  ASSERT_EQ(rates.size(), 2 * (PACKET_COUNTER_COUNT + 2));
  EXPECT_EQ(rates[4], "7,200");
  EXPECT_EQ(rates[5], "2.00");
  EXPECT_EQ(rates[10], "1,800");
  EXPECT_EQ(rates[11], "0.5");
  EXPECT_EQ(rates[2 * PACKET_COUNTER_COUNT], "9,000");
  EXPECT_EQ(rates[2 * PACKET_COUNTER_COUNT + 3], "2.00");
  const std::vector<std::string> peak_rates =
      between(rows, "<span class=\"peak-rate\">", "</span>");
  const std::vector<std::string> starts = between(rows, "<span class=\"peak-start\">", "</span>");
  ASSERT_EQ(peak_rates.size(), PACKET_COUNTER_COUNT + 2);
  EXPECT_EQ(peak_rates[2], "3.00");
  EXPECT_EQ(starts[2], "2026-12-18 12:00");
  EXPECT_EQ(peak_rates[5], "1.00");
  EXPECT_EQ(starts[5], "2026-12-18 13:00");
  // A category of no packets peaks at 0, in the first bucket.
  EXPECT_EQ(peak_rates[0], "0.00");
  EXPECT_EQ(starts[0], "2026-12-18 12:00");
  EXPECT_EQ(peak_rates[PACKET_COUNTER_COUNT], "3.00");
}

}  // namespace
}  // namespace rpcsight
