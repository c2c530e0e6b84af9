// The view's numbers and times as it shows them.
#include "export/write/text_view/view.h"

#include <gtest/gtest.h>

namespace rpcsight {
namespace {

// Pins the exact strings that the view's formatting functions return for chosen numbers and times,
// so that a change in rounding, grouping or sign fails a comparison. Numbers are checked from a
// table and by single calls. The time cases build reports that hold nothing but a first and a last
// date, since that span decides how much of a time is left out.
TEST(ViewNumbers, RatesInFourDigitsSharesAndChangesToOneDecimal) {
  // From 1 up, zeros are kept to fill four digits, so 1.5 gives 1.500, while 0.05 stays as it is.
  const struct {
    double rate;
    const char* shown;
  } rates[] = {{6770.23, "6,770"}, {223.94, "223.9"},    {12.3456, "12.35"}, {1.5, "1.500"},
               {0.05, "0.05"},     {0.083333, "0.0833"}, {1e-5, "1e-05"},    {0, "0"},
               {-3.5, "-3.500"},   {-12345.6, "-12,346"}};
  for (const auto& row : rates) EXPECT_EQ(rate_shown(row.rate), row.shown) << row.rate;
  EXPECT_EQ(share_shown(45.26f), "45.3%");
  EXPECT_EQ(share_shown(0.0f), "0.0%");
  EXPECT_EQ(change_shown(100), "+100.0%");
  EXPECT_EQ(change_shown(-12.34), "-12.3%");
  EXPECT_EQ(duration_shown(86400), "1d");
  EXPECT_EQ(duration_shown(5400), "90m");
  EXPECT_EQ(duration_shown(1209600), "2w");
}

TEST(ViewTimes, AreAsShortAsTheReportsSpanAllows) {
  const wall_seconds noon = *parse_iso_time("2026-12-18T12:00:00");
  const wall_seconds later = *parse_iso_time("2026-12-18T12:30:10");
  const auto report = [](const char* first, const char* last) {
    report_info info;
    info.first_date = parse_iso_time(first);
    info.last_date = parse_iso_time(last);
    return info;
  };
  const report_info day = report("2026-12-18T00:00:00", "2026-12-18T23:59:00");
  const report_info days = report("2026-12-18T00:00:00", "2026-12-20T00:00:00");
  // Only 15 days long, but it crosses a new year, so the year has to be shown.
  const report_info years = report("2026-12-18T00:00:00", "2027-01-02T00:00:00");
  EXPECT_EQ(time_shown(later), "2026-12-18 12:30:10");
  EXPECT_EQ(short_time_shown(noon, day), "12:00");
  EXPECT_EQ(short_time_shown(noon, day, true), "12:00:00");
  EXPECT_EQ(short_time_shown(later, day), "12:30:10");
  EXPECT_EQ(short_time_shown(noon, days), "12-18 12:00");
  EXPECT_EQ(short_time_shown(noon, years), "2026-12-18 12:00");
  // Without dates there is no span to go by, and the date is left out as within a day.
  EXPECT_EQ(short_time_shown(noon, report_info{}), "12:00");
}

}  // namespace
}  // namespace rpcsight
