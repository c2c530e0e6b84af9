// The chart points: the ladder of widths climbed and started afresh with
// a new log, and the bucket still open kept in its place.
#include "export/write/page/chart_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

figures packets(std::uint64_t network) {
  figures part;
  part.entries = 1;
  part.network_packets = network;
  return part;
}

wall_seconds at(const char* iso) { return parse_iso_time(iso).value(); }

// The points in time order, as their starts and network packets.
std::vector<std::pair<std::string, std::uint64_t>> shown(const chart_points& points) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  points.for_each_shown([&](wall_seconds start, const chart_point& p) {
    std::string iso;
    append_iso_time(iso, start);
    out.emplace_back(iso, p.packets[0]);
  });
  return out;
}

// Choosing its width, the page climbs the whole ladder as the log goes
// on, in the order the manual gives, adding every bucket to some point;
// at the top it stays; a start-of-log marker starts it afresh.
TEST(ChartPoints, ClimbTheLadderOfWidthsAndStartAfreshWithANewLog) {
  chart_points points(bucket_kind::log, false);
  std::vector<std::string> widths = {width_text(points.width())};
  std::uint64_t added = 0;
  wall_seconds time = at("0001-01-01");
  while (time < at("9999-01-01")) {
    points.add_closed(time, packets(1));
    ++added;
    ASSERT_LT(points.shown_count(), chart_points::MAX_POINTS);
    const std::string width = width_text(points.width());
    if (width != widths.back()) widths.push_back(width);
    // A bucket in each point of the width the points are at.
    const point_width& w = points.width();
    time += w.months != 0 ? wall_seconds{w.months} * 31 * 86400 : w.seconds;
  }
  const std::vector<std::string> ladder = {
      "10 seconds", "30 seconds", "1 minute", "5 minutes", "10 minutes", "30 minutes",
      "1 hour",     "3 hours",    "6 hours",  "12 hours",  "1 day",      "1 week",
      "1 month",    "1 quarter",  "1 year",   "5 years",   "10 years",   "50 years"};
  EXPECT_EQ(widths, ladder);
  std::uint64_t drawn = 0;
  for (const auto& [start, network] : shown(points)) drawn += network;
  EXPECT_EQ(drawn, added);
  EXPECT_TRUE(points.coarsened());

  points.drop_closed();
  EXPECT_EQ(points.shown_count(), 0u);
  EXPECT_EQ(width_text(points.width()), "10 seconds");
  EXPECT_FALSE(points.coarsened());
}

// A report draws the bucket still open besides the closed ones, so that
// the closed ones take the next width as soon as they fill all points but
// one.
TEST(ChartPoints, LeaveOnePointForTheBucketStillOpen) {
  chart_points points(bucket_kind::hour, true);
  const wall_seconds first = at("2026-12-18");
  const std::size_t room = chart_points::MAX_POINTS - 1;
  for (std::size_t i = 0; i < room; ++i) points.add_closed(first + 3600 * i, packets(1));
  points.set_open(first + 3600 * room, packets(1));
  EXPECT_EQ(points.shown_count(), chart_points::MAX_POINTS);
  EXPECT_EQ(width_text(points.width()), "1 hour");
  EXPECT_FALSE(points.coarsened());

  points.clear_open();
  points.add_closed(first + 3600 * room, packets(1));
  EXPECT_EQ(width_text(points.width()), "3 hours");
  EXPECT_EQ(width_text(points.first_width()), "1 hour");
  EXPECT_TRUE(points.coarsened());
  EXPECT_EQ(points.shown_count(), (chart_points::MAX_POINTS + 2) / 3);
}

// The open bucket takes its place among the closed ones by its start, as
// a log whose dates go back puts it, and shares a point with a closed
// bucket of the same point.
TEST(ChartPoints, ShowTheOpenBucketInTimeOrder) {
  struct row {
    const char* open;
    std::vector<std::pair<std::string, std::uint64_t>> shown;
  };
  const row rows[] = {
      {"2026-12-18T11:30",
       {{"2026-12-18T11:00:00", 5}, {"2026-12-18T12:00:00", 1}, {"2026-12-18T14:00:00", 2}}},
      {"2026-12-18T12:59:59", {{"2026-12-18T12:00:00", 6}, {"2026-12-18T14:00:00", 2}}},
      {"2026-12-18T13:00",
       {{"2026-12-18T12:00:00", 1}, {"2026-12-18T13:00:00", 5}, {"2026-12-18T14:00:00", 2}}},
      {"2026-12-18T15:00",
       {{"2026-12-18T12:00:00", 1}, {"2026-12-18T14:00:00", 2}, {"2026-12-18T15:00:00", 5}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.open);
    chart_points points(bucket_kind::hour, true);
    points.add_closed(at("2026-12-18T14:00"), packets(2));
    points.add_closed(at("2026-12-18T12:00"), packets(1));
    points.set_open(at(r.open), packets(5));
    EXPECT_EQ(shown(points), r.shown);
    EXPECT_EQ(points.shown_count(), r.shown.size());
    points.clear_open();
    EXPECT_EQ(points.shown_count(), 2u);
  }
}

}  // namespace
}  // namespace rpcsight
