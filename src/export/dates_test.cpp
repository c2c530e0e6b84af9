/*
 * Checks the reading of dates and the cutting of time into buckets against fixed texts. Both
 * parsers are tested by a round trip: a text becomes seconds, append_iso_time writes them back,
 * and the result is compared with the expected ISO text. A row whose expected text is null must be
 * refused. The bucket test takes its times from parse_iso_time, so it depends on that parser too.
 */
#include "export/dates.h"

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
    // A row that disagrees ends the whole test here. Past this line a parsed time means that r.iso
    // is not null, so the comparison below has a text to read.
    ASSERT_EQ(time.has_value(), r.iso != nullptr);
    if (!time) continue;
    std::string iso;
    append_iso_time(iso, *time);
    EXPECT_EQ(iso, r.iso);
  }
}

TEST(ParseIsoTime, TakesADateOrADateTimeWithoutAZone) {
  struct row {
    const char* text;
    const char* iso;
  };
  // The day must exist in its month: 2026 is no leap year, so its February 29 is refused.
  const row rows[] = {
      {"2026-12-18", "2026-12-18T00:00:00"},
      {"2026-12-18T12:00", "2026-12-18T12:00:00"},
      {"2026-12-18 12:00", "2026-12-18T12:00:00"},
      {"2026-12-18T12:00:30", "2026-12-18T12:00:30"},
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

TEST(BucketStart, FallsOnTheClockOfTheLogBeforeAndAfter1970) {
  const wall_seconds noon = *parse_iso_time("2026-12-18T12:34:56");
  std::string iso;
  // The space goes in first and append_iso_time then adds to the same string, so one comparison
  // covers all three widths.
  for (wall_seconds width : {600, 3600, 86400}) append_iso_time(iso += ' ', bucket_start(noon, width));
  EXPECT_EQ(iso, " 2026-12-18T12:30:00 2026-12-18T12:00:00 2026-12-18T00:00:00");
  iso.clear();
  // This time is -1. Division that rounds toward zero would give the bucket starting at 0, but the
  // one that holds it starts at -3600.
  append_iso_time(iso, bucket_start(*parse_iso_time("1969-12-31T23:59:59"), 3600));
  EXPECT_EQ(iso, "1969-12-31T23:00:00");
}

}  // namespace
}  // namespace rpcsight
