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

// A counter's bar shows each procedure's share of its calls, to a
// hundredth of a per cent, in two classes; a procedure without calls, or
// whose count has wrapped below zero, has no part of the bar and takes
// nothing from the others, and its count is shown all the same.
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
  report_tables(page, totals, *stats)
      .write_counter_table([&](std::string_view text) { table += text; }, totals.nfs_counters,
                           stats->nfs_counters, {0}, 0, {"NFS counters", "nfs", "none"});
  EXPECT_EQ(between(table, "<span class=\"part ", "\""),
            (std::vector<std::string>{"p0 w16 h67", "p1 w33 h33", "p17 w50 h0"}));
  const std::vector<std::string> cells = between(table, "<dd>", "</dd>");
  ASSERT_EQ(cells.size(), NFS_PROC_COUNT);
  EXPECT_EQ(cells[2], "0");
  EXPECT_EQ(cells[3], "-4");
  EXPECT_EQ(between(table, "<td role=\"cell\" class=\"num\">", "</td>"),
            (std::vector<std::string>{"1,000,000", "25%"}));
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
    report_tables(page, totals, *stats)
        .write_counter_table([&](std::string_view text) { table += text; }, totals.nfs_counters,
                             stats->nfs_counters, {0}, left_out, {"NFS counters", "nfs", "none"});
    const std::vector<std::string> notes =
        between(table, "<p class=\"table-note left-out\">", "</p>");
    ASSERT_EQ(notes.size(), 1u) << table;
    EXPECT_EQ(notes[0], line + ": --top keeps those with the most calls.");
  }
}

}  // namespace
}  // namespace rpcsight
