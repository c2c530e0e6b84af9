// The seconds each entry covers, at a log's first entry, across a pause
// and after a start-of-log marker.
#include "export/model/covered.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rpcsight {
namespace {

// The seconds each entry of a log dated at `dates` covers, the first's as
// its second tells it.
std::vector<std::int64_t> covered_by(const std::vector<wall_seconds>& dates) {
  covered_time covered;
  std::vector<std::int64_t> seconds;
  for (wall_seconds date : dates) {
    const covered_time::covered c = covered.next(date);
    if (c.first_known) seconds[0] = c.first;
    seconds.push_back(c.entry);
  }
  return seconds;
}

TEST(CoveredTime, EachEntryCoversTheIntervalBeforeItButAcrossAPause) {
  struct row {
    const char* what;
    std::vector<wall_seconds> dates;
    std::vector<std::int64_t> covered;
  };
  const row rows[] = {
      {"a lone entry", {100}, {0}},
      {"steady", {100, 110, 120, 130}, {10, 10, 10, 10}},
      {"the first as long as the interval after it", {100, 130, 140}, {30, 30, 10}},
      // Twice the interval before is no pause yet; more is.
      {"a slower interval", {0, 10, 30, 40}, {10, 10, 20, 10}},
      {"an hour's pause", {0, 10, 20, 3620, 3630}, {10, 10, 10, 10, 10}},
      {"the clock stood still", {0, 10, 10, 20}, {10, 10, 0, 10}},
      // The last interval above zero judges the next.
      {"the clock went back", {0, 10, 20, 5, 15, 25}, {10, 10, 10, 0, 10, 10}},
      {"a second entry no later than the first", {100, 100, 110}, {0, 0, 10}},
      // A new pace costs one interval: the next is judged by the pause.
      {"a slower pace", {0, 10, 20, 620, 1220, 1820}, {10, 10, 10, 10, 600, 600}},
      {"two pauses in a row", {0, 10, 100, 1000}, {10, 10, 10, 90}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(covered_by(r.dates), r.covered);
  }
}

TEST(CoveredTime, AStartOfLogMarkerMakesTheNextEntryALogsFirst) {
  covered_time covered;
  covered.next(0);
  covered.next(10);
  covered.clear();
  const covered_time::covered first = covered.next(1000);
  EXPECT_EQ(first.entry, 0);
  EXPECT_FALSE(first.first_known);
  const covered_time::covered second = covered.next(1060);
  EXPECT_TRUE(second.first_known);
  EXPECT_EQ(second.first, 60);
  EXPECT_EQ(second.entry, 60);
}

}  // namespace
}  // namespace rpcsight
