// The view's cells: the width that fits, months made from days, the newest
// buckets asked for, and the comparisons added up.
#include "export/write/text_view/cells.h"

#include <gtest/gtest.h>

#include <numeric>

namespace rpcsight {
namespace {

constexpr wall_seconds DAY = 86400;
constexpr wall_seconds HOUR = 3600;
// 2026-12-18 00:00:00, a Friday.
constexpr wall_seconds FRIDAY = 20805 * DAY;

// An entry at `date` that covers `covered` seconds with `network` packets.
void add_entry(time_cells& cells, wall_seconds date, std::int64_t covered, std::uint64_t network) {
  figures part;
  part.entries = 1;
  part.covered_seconds = covered;
  part.network_packets = network;
  cells.add_closed({true, date, date + 1, date, date, false}, part);
}

std::int32_t entries_in(const shown_cells& shown) {
  return std::accumulate(shown.cells.begin(), shown.cells.end(), 0,
                         [](std::int32_t sum, const std::optional<view_cell>& cell) {
                           return sum + (cell ? cell->now.entries : 0);
                         });
}

TEST(ViewCells, WithoutABucketTakeTheFinestWidthThatFitsTheColumns) {
  time_cells cells(bucket_kind::entry, false, 500);
  for (wall_seconds n = 0; n < 288; ++n) add_entry(cells, FRIDAY + n * 600, 600, 10);
  const struct {
    std::size_t columns;
    wall_seconds width;
    std::size_t cells;
    wall_seconds first;
  } rows[] = {{500, 600, 288, FRIDAY},
              {287, 1800, 96, FRIDAY},
              {60, 3600, 48, FRIDAY},
              {30, 3 * HOUR, 16, FRIDAY},
              {1, 604800, 1, FRIDAY - 4 * DAY}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.columns);
    const shown_cells shown = cells.shown(row.columns);
    EXPECT_EQ(shown.width.seconds, row.width);
    EXPECT_EQ(shown.cells.size(), row.cells);
    EXPECT_EQ(entries_in(shown), 288);
    EXPECT_EQ(shown.first, row.first);
    EXPECT_EQ(shown.left_out, 0u);
  }
}

// Kept as weeks, the cells still make exact months: from the days, which
// a week that straddles two months would blur.
TEST(ViewCells, MonthsAfterWeeksAreMadeFromTheDays) {
  time_cells cells(bucket_kind::entry, false, 20);
  // 2027-01-01 to 2027-04-30, a day each.
  const wall_seconds first = FRIDAY + 14 * DAY;
  for (int day = 0; day < 120; ++day) add_entry(cells, first + day * DAY, DAY, 1);
  const shown_cells weeks = cells.shown(20);
  EXPECT_EQ(weeks.width.seconds, 604800);
  EXPECT_EQ(weeks.cells.size(), 18u);
  const shown_cells months = cells.shown(10);
  ASSERT_EQ(months.width.months, 1);
  ASSERT_EQ(months.cells.size(), 4u);
  const int days[] = {31, 28, 31, 30};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(months.cells[i]->now.entries, days[i]);
}

TEST(ViewCells, BucketsAskedForAreTheNewestThatFitWithTheirGaps) {
  time_cells cells(bucket_kind::hour, true, 10);
  for (wall_seconds hour = 0; hour < 30; ++hour) {
    if (hour == 27) continue;  // the monitor stood still
    add_entry(cells, FRIDAY + hour * 3600, 3600, 100);
  }
  const shown_cells shown = cells.shown(8);
  EXPECT_EQ(shown.width.seconds, 3600);
  ASSERT_EQ(shown.cells.size(), 8u);
  EXPECT_EQ(shown.first, FRIDAY + 22 * HOUR);
  EXPECT_EQ(shown.last, FRIDAY + 29 * HOUR);
  EXPECT_FALSE(shown.cells[5].has_value());
  // Of the 29 buckets, 20 were no longer kept and 2 did not fit.
  EXPECT_EQ(shown.left_out, 22u);
  cells.drop_closed();
  EXPECT_TRUE(cells.shown(8).cells.empty());
}

TEST(ViewCells, AddUpTheBucketsThatHaveAComparison) {
  time_cells cells(bucket_kind::hour, true, 10);
  figures now, before;
  now.covered_seconds = before.covered_seconds = 3600;
  now.network_packets = 200;
  before.network_packets = 100;
  bucket_comparison found{DAY, true, {}, &before};
  bucket_comparison missing{DAY, false, {}, nullptr};
  cells.add_closed({true, FRIDAY, FRIDAY + 3600, FRIDAY, FRIDAY, false, &missing}, now);
  cells.add_closed({true, FRIDAY + 3600, FRIDAY + 7200, FRIDAY, FRIDAY, false, &found}, now);
  cells.set_open({true, FRIDAY + 7200, FRIDAY + 10800, FRIDAY, FRIDAY, true, &found}, now);
  const view_cell sum = cells.compared();
  EXPECT_TRUE(sum.compared);
  EXPECT_EQ(sum.now.count({series_key::table::fixed, PACKET_SERIES}), 400u);
  EXPECT_EQ(sum.earlier.count({series_key::table::fixed, PACKET_SERIES}), 200u);
  EXPECT_EQ(sum.earlier.covered_seconds, 7200);
}

}  // namespace
}  // namespace rpcsight
