// The dates: the monitor's date lines and ISO times read, times counted
// back from now, and the starts of buckets, weeks and months.
#include "export/model/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace rpcsight {
namespace {

TEST(ParseLogDate, ReadsTheMonitorsDatesAndNothingElse) {
  struct row {
    const char* text;
    const char* iso;  // nullptr: not a date
  };
  const row rows[] = {
      {"Fri Dec 18 12:00:00 2026\n", "2026-12-18T12:00:00"},
      {"Fri Dec 18 12:00:00 2026", "2026-12-18T12:00:00"},
      {"Tue Dec  1 09:05:07 2026\n", "2026-12-01T09:05:07"},
      {"Tue Dec 1 09:05:07 2026\r\n", "2026-12-01T09:05:07"},
      {"  Sun Feb 29 23:59:59 2032  \n", "2032-02-29T23:59:59"},
      {"Thu Jan  1 00:00:00 1970\n", "1970-01-01T00:00:00"},
      {"Wed Dec 31 23:59:59 1969\n", "1969-12-31T23:59:59"},
      // A leap second is the next minute's first; a date is read only
      // where that falls within the years 1 to 9999.
      {"Wed Dec 31 23:59:60 2008\n", "2009-01-01T00:00:00"},
      {"Mon Jan  1 00:00:00 0001\n", "0001-01-01T00:00:00"},
      {"Sun Dec 31 23:59:60 0000\n", "0001-01-01T00:00:00"},
      {"Sun Dec 31 23:59:59 0000\n", nullptr},
      {"Sat Jan  1 00:00:00 0000\n", nullptr},
      {"Fri Dec 31 23:59:59 9999\n", "9999-12-31T23:59:59"},
      {"Thu Dec 31 23:59:60 9998\n", "9999-01-01T00:00:00"},
      {"Fri Dec 31 23:59:60 9999\n", nullptr},
      {" Fri Dec 31 23:59:60 9999\n", nullptr},
      {"Fri Dec 31 23:59:60 9999", nullptr},
      // The weekday is the monitor's to get right, not checked.
      {"Mon Dec 18 12:00:00 2026\n", "2026-12-18T12:00:00"},
      {"Fri Feb 30 12:00:00 2026\n", nullptr},
      {"Fri Dec 18 24:00:00 2026\n", nullptr},
      {"Fri Dez 18 12:00:00 2026\n", nullptr},
      {"fri Dec 18 12:00:00 2026\n", nullptr},
      {"Fri Dec 18 12:00 2026\n", nullptr},
      {"Fri Dec 18 12:00:00 26\n", nullptr},
      {"Fri Dec 18 12:00:00 2026 UTC\n", nullptr},
      {"2026-12-18 12:00:00\n", nullptr},
      {"\n", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto time = parse_log_date(r.text);
    ASSERT_EQ(time.has_value(), r.iso != nullptr);
    if (!time) continue;
    std::string iso;
    append_iso_time(iso, *time);
    EXPECT_EQ(iso, r.iso);
  }
}

// The reader keeps the day of the last usual date and reads only the
// clock of the next one on that day: one after another, its dates must be
// parse_log_date's, on the same day and across every way the next can
// differ from it.
TEST(LogDateReader, ReadsEachDateAsParseLogDateDoes) {
  const char* const dates[] = {
      "Fri Dec 18 12:00:00 2026\n",  "Fri Dec 18 12:00:30 2026\n",
      "Fri Dec 18 23:59:60 2026\n",  // a leap second: the next day's first
      "Fri Dec 18 24:00:00 2026\n",  // no such hour
      "Fri Dec 18 12:60:00 2026\n",  "Fri Dec 18 12:00:61 2026\n",   "Fri Dec 18 1a:00:00 2026\n",
      "Fri Dec 18 12-00:00 2026\n",  "Fri Dec 18 12:00:00 2026  \n", "Fri Dec 18 12:00:00 2026 x\n",
      "Fri Dec 18 12:00:00 2026",    "Fri Dec 18 12:00:00 202",
      "Fri Dec 18  12:00:00 2026\n",  // another spacing, read the slow way
      "Fri Dec 18 12:00:00 2026\n",  "Sat Dec 19 00:00:00 2026\n",   "Sat Dec  9 01:00:00 2026\n",
      "Sat Dec 09 01:00:00 2026\n",  "Sat Dec 09 01:00:00 2027\n",   "Xyz Dec 09 01:00:00 2027\n",
      "Sat Feb 30 01:00:00 2027\n",  // no such day
      "Sat Feb 30 02:00:00 2027\n",  "Sat Feb 29 02:00:00 2028\n",
      "Mon Jan  1 00:00:00 0000\n",  // before the year 1
      "Sun Dec 31 23:59:59 0000\n",
      "Sun Dec 31 23:59:60 0000\n",  // normalised into the year 1
      "Fri Dec 31 23:59:59 9999\n",
      "Fri Dec 31 23:59:60 9999\n",  // normalised out of the year 9999
      "Fri Dec 31 23:59:59 9999\n",
  };
  log_date_reader reader;
  for (const char* date : dates) {
    SCOPED_TRACE(date);
    EXPECT_EQ(reader.read(date), parse_log_date(date));
  }
}

TEST(ParseIsoTime, TakesADateOrADateTimeWithoutAZone) {
  struct row {
    const char* text;
    const char* iso;
  };
  const row rows[] = {
      {"2026-12-18", "2026-12-18T00:00:00"},
      {"2026-12-18T12:00", "2026-12-18T12:00:00"},
      {"2026-12-18 12:00", "2026-12-18T12:00:00"},
      {"2026-12-18T12:00:30", "2026-12-18T12:00:30"},
      {"0001-01-01", "0001-01-01T00:00:00"},
      {"0000-12-31T23:59:60", "0001-01-01T00:00:00"},
      {"0000-12-31T23:59:59", nullptr},
      {"9999-12-31T23:59:59", "9999-12-31T23:59:59"},
      {"9999-12-31T23:59:60", nullptr},
      {"2026-12-18T12:00Z", nullptr},
      {"2026-12-18T12:00+01:00", nullptr},
      {"2026-13-01", nullptr},
      {"2026-02-29", nullptr},
      {"2026-12-18T12", nullptr},
      {"2026-12-18T", nullptr},
      {"18.12.2026", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto time = parse_iso_time(r.text);
    ASSERT_EQ(time.has_value(), r.iso != nullptr);
    if (!time) continue;
    std::string iso;
    append_iso_time(iso, *time);
    EXPECT_EQ(iso, r.iso);
  }
}

TEST(ParseWindowTime, CountsBackFromTheClockItIsGiven) {
  struct row {
    const char* now;
    const char* text;
    const char* iso;  // nullptr: refused
  };
  const row rows[] = {
      {"2026-12-18T12:34:56", "today", "2026-12-18T00:00:00"},
      {"2026-12-18T00:00:00", "today", "2026-12-18T00:00:00"},
      {"2026-12-18T12:34:56", "yesterday", "2026-12-17T00:00:00"},
      {"2027-01-01T00:30:00", "yesterday", "2026-12-31T00:00:00"},
      {"2024-03-01T08:00:00", "yesterday", "2024-02-29T00:00:00"},
      {"2026-12-18T12:34:56", "-30m", "2026-12-18T12:04:56"},
      {"2026-12-18T12:34:56", "-2h", "2026-12-18T10:34:56"},
      {"2026-12-18T12:34:56", "-1d", "2026-12-17T12:34:56"},
      {"2026-12-18T12:34:56", "-0h", "2026-12-18T12:34:56"},
      {"2026-12-18T12:34:56", "-007d", "2026-12-11T12:34:56"},
      {"2026-03-01T01:00:00", "-2h", "2026-02-28T23:00:00"},
      {"2026-12-18T12:34:56", "-1440m", "2026-12-17T12:34:56"},
      // A date or date-time is what it says, whatever the clock.
      {"2026-12-18T12:34:56", "2020-01-02T03:04", "2020-01-02T03:04:00"},
      // Back to the first second of the year 1, and not past it.
      {"0001-01-02T00:00:00", "-1d", "0001-01-01T00:00:00"},
      {"0001-01-02T00:00:00", "-1441m", nullptr},
      {"0001-01-01T12:00:00", "yesterday", nullptr},
      {"2026-12-18T12:34:56", "-99999999999999999999d", nullptr},
      {"2026-12-18T12:34:56", "-3000000d", nullptr},
      {"2026-12-18T12:34:56", "-2w", nullptr},
      {"2026-12-18T12:34:56", "-1y", nullptr},
      {"2026-12-18T12:34:56", "-1.5h", nullptr},
      {"2026-12-18T12:34:56", "- 1h", nullptr},
      {"2026-12-18T12:34:56", "-+1h", nullptr},
      {"2026-12-18T12:34:56", "--1h", nullptr},
      {"2026-12-18T12:34:56", "-h", nullptr},
      {"2026-12-18T12:34:56", "+1h", nullptr},
      {"2026-12-18T12:34:56", "1h", nullptr},
      {"2026-12-18T12:34:56", "-1H", nullptr},
      {"2026-12-18T12:34:56", "Today", nullptr},
      {"2026-12-18T12:34:56", "tomorrow", nullptr},
      {"2026-12-18T12:34:56", "now", nullptr},
      {"2026-12-18T12:34:56", "", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " at " + r.now);
    const auto time = parse_window_time(r.text, *parse_iso_time(r.now));
    ASSERT_EQ(time.has_value(), r.iso != nullptr);
    if (!time) continue;
    std::string iso;
    append_iso_time(iso, *time);
    EXPECT_EQ(iso, r.iso);
  }
}

TEST(BucketStart, FallsOnTheClockOfTheLogBeforeAndAfter1970) {
  const wall_seconds noon = *parse_iso_time("2026-12-18T12:34:56");
  std::string iso;
  for (wall_seconds width : {600, 3600, 86400})
    append_iso_time(iso += ' ', bucket_start(noon, width));
  EXPECT_EQ(iso, " 2026-12-18T12:30:00 2026-12-18T12:00:00 2026-12-18T00:00:00");
  iso.clear();
  append_iso_time(iso, bucket_start(*parse_iso_time("1969-12-31T23:59:59"), 3600));
  EXPECT_EQ(iso, "1969-12-31T23:00:00");
}

TEST(BucketStart, WeeksMayStartInTheYear0) {
  // Weeks fall on the Thursdays of 1970-01-01; the year 1 starts on a Monday.
  std::string iso;
  append_iso_time(iso, bucket_start(*parse_iso_time("0001-01-01"), 604800));
  EXPECT_EQ(iso, "0000-12-28T00:00:00");
}

TEST(WeekStart, IsTheMondayOfTheIsoWeek) {
  struct row {
    const char* time;
    const char* start;
  };
  const row rows[] = {
      {"2026-12-21T00:00:00", "2026-12-21T00:00:00"},  // a Monday
      {"2026-12-20T23:59:59", "2026-12-14T00:00:00"},  // the Sunday before
      // 2021-01-01 is a Friday of the 53rd week of 2020, which began in December.
      {"2021-01-01T12:00:00", "2020-12-28T00:00:00"},
      {"2021-01-04T00:00:00", "2021-01-04T00:00:00"},
      {"1970-01-01T00:00:00", "1969-12-29T00:00:00"},
      {"1969-12-28T23:59:59", "1969-12-22T00:00:00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.time);
    std::string iso;
    append_iso_time(iso, week_start(*parse_iso_time(r.time)));
    EXPECT_EQ(iso, r.start);
  }
}

TEST(MonthsLater, IsTheFirstOfTheMonthThatManyMonthsOn) {
  struct row {
    const char* time;
    int months;
    const char* later;
  };
  const row rows[] = {
      {"2026-01-31T23:59:59", 1, "2026-02-01T00:00:00"},
      {"2026-02-01T00:00:00", 1, "2026-03-01T00:00:00"},
      {"2024-02-29T00:00:00", 1, "2024-03-01T00:00:00"},
      {"2026-12-01T00:00:00", 1, "2027-01-01T00:00:00"},
      {"2026-11-01T00:00:00", 3, "2027-02-01T00:00:00"},
      {"1969-12-31T00:00:00", 1, "1970-01-01T00:00:00"},
      {"2026-06-15T00:00:00", 12, "2027-06-01T00:00:00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.time) + " and " + std::to_string(r.months));
    std::string iso;
    append_iso_time(iso, months_later(*parse_iso_time(r.time), r.months));
    EXPECT_EQ(iso, r.later);
  }
}

TEST(MonthBucketStart, FallsOnCalendarMonthsQuartersAndYears) {
  struct row {
    const char* time;
    int months;
    const char* start;
  };
  const row rows[] = {
      {"2026-12-18T12:34:56", 1, "2026-12-01T00:00:00"},
      {"2026-12-18T12:34:56", 3, "2026-10-01T00:00:00"},
      {"2026-03-31T23:59:59", 3, "2026-01-01T00:00:00"},
      {"2026-04-01T00:00:00", 3, "2026-04-01T00:00:00"},
      {"2026-12-18T12:34:56", 12, "2026-01-01T00:00:00"},
      {"2026-12-18T12:34:56", 60, "2025-01-01T00:00:00"},
      {"2026-12-18T12:34:56", 120, "2020-01-01T00:00:00"},
      {"2026-12-18T12:34:56", 600, "2000-01-01T00:00:00"},
      {"1969-12-31T23:59:59", 1, "1969-12-01T00:00:00"},
      {"1969-12-31T23:59:59", 120, "1960-01-01T00:00:00"},
      {"2024-02-29T12:00:00", 1, "2024-02-01T00:00:00"},
      // At the ends of the years that a date may have.
      {"0001-03-05T00:00:00", 12, "0001-01-01T00:00:00"},
      {"0001-03-05T00:00:00", 60, "0000-01-01T00:00:00"},
      {"9999-12-31T23:59:59", 1, "9999-12-01T00:00:00"},
      {"9999-12-31T23:59:59", 600, "9950-01-01T00:00:00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.time) + " by " + std::to_string(r.months));
    std::string iso;
    append_iso_time(iso, month_bucket_start(*parse_iso_time(r.time), r.months));
    EXPECT_EQ(iso, r.start);
  }
}

}  // namespace
}  // namespace rpcsight
