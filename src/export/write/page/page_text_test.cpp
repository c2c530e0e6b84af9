// The page's words for figures: rates, small shares, spans of time and
// the start of a bucket at its width.
#include "export/write/page/page_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace rpcsight {
namespace {

// Checks the page's wording against fixed strings, mostly at the values where the form changes:
// the rounding limits of rates, the least share shown, the second unit of a duration and the
// length of a bucket's start. The tests share nothing and can run in any order.
TEST(RateText, GroupsFromAHundredAndKeepsAFewDigitsBelow) {
  struct row {
    std::optional<double> rate;
    const char* text;
  };
  // 99.5 and 99.4 stand on either side of the grouped form, 9.996 would round to a fourth digit,
  // -1234.5 rounds away from zero and 1e18 is too large to group.
  const row rows[] = {
      {2706.2619097222223, "2,706"},
      {99.5, "100"},
      {99.4, "99.4"},
      {52.92773148148148, "52.9"},
      {9.996, "10.0"},
      {1.966574074074074, "1.97"},
      {0, "0.00"},
      {0.034722, "0.0347"},
      {-1234.5, "-1,235"},
      {1e18, "1e+18"},
      {std::nullopt, "\xE2\x80\x93"},
      {std::numeric_limits<double>::quiet_NaN(), "\xE2\x80\x93"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(rate_text(r.rate), r.text);
  }
}

TEST(PercentText, ShowsSmallSharesWithoutCallingThemNothing) {
  EXPECT_EQ(percent_text(49.383102), "49.4%");
  EXPECT_EQ(percent_text(100), "100.0%");
  EXPECT_EQ(percent_text(0.0724), "0.07%");
  EXPECT_EQ(percent_text(0.004), "<0.01%");
  EXPECT_EQ(percent_text(0), "0%");
}

TEST(DurationText, GivesTheTwoLargestUnits) {
  EXPECT_EQ(duration_text(1209600), "14 days");
  // 93600 is a day and two hours; the 59 seconds would be a third part and are dropped.
  EXPECT_EQ(duration_text(93600 + 59), "1 day 2 hours");
  EXPECT_EQ(duration_text(330), "5 minutes 30 seconds");
  // The zero minutes end the text before the odd second is reached.
  EXPECT_EQ(duration_text(3601), "1 hour");
  EXPECT_EQ(duration_text(1), "1 second");
  EXPECT_EQ(duration_text(0), "0 seconds");
  EXPECT_EQ(duration_text(-5), "0 seconds");
}

TEST(BucketStartText, IsAsPreciseAsTheBucketsWidth) {
  const wall_seconds start = parse_iso_time("2026-12-19T03:20:10").value();
  EXPECT_EQ(bucket_start_text(start, bucket_kind::entry), "2026-12-19 03:20:10");
  // The start is deliberately not on the hour: the text is cut, not rounded down to the bucket.
  EXPECT_EQ(bucket_start_text(start, bucket_kind::hour), "2026-12-19 03:20");
  EXPECT_EQ(bucket_start_text(start, bucket_kind::day), "2026-12-19");
  EXPECT_EQ(bucket_start_text(start, bucket_kind::week), "2026-12-19");
  EXPECT_EQ(bucket_start_text(start, bucket_kind::month), "2026-12");
  EXPECT_EQ(bucket_name(bucket_kind::five_minutes), "5 minutes");
  EXPECT_EQ(bucket_name(bucket_kind::hour), "hour");
  EXPECT_EQ(bucket_name(bucket_kind::entry), "entry");
}

}  // namespace
}  // namespace rpcsight
