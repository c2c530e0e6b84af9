// The log's dates, on the log's own clock. They carry no time zone, and
// none is applied: a date is a count of seconds from 1970-01-01 00:00:00 of
// that same clock, so that buckets fall on its hours and days and nothing
// depends on where the export runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rpcsight {

using wall_seconds = std::int64_t;

// An entry's date as the monitor writes it, "Fri Dec 18 12:00:00 2026",
// with the line feed or spaces that may follow. The weekday is not checked
// against the date, and a leap second is the first second of the next
// minute. Nothing for any other text, and for a date that falls outside
// the years 1 to 9999 once normalised so: every format writes a date in
// four digits of year, and a reader of ISO 8601 takes no other.
std::optional<wall_seconds> parse_log_date(std::string_view text);

// A date or date-time for --since and --until: "2026-12-18",
// "2026-12-18T12:00", "2026-12-18 12:00:30". Nothing for any other text,
// a time zone included, and for a time outside the years 1 to 9999.
std::optional<wall_seconds> parse_iso_time(std::string_view text);

// "2026-12-18T12:00:00".
void append_iso_time(std::string& out, wall_seconds time);

// What the figures are given in: one set a report, one an entry, or
// buckets of time on the log's clock.
enum class bucket_kind { log, entry, ten_minutes, hour, day };

// The width of a bucket on the clock: 600, 3600 or 86400 seconds; 0 for
// a report's and an entry's, which have none.
wall_seconds bucket_width(bucket_kind kind);

// The start of the bucket of `width` seconds that holds `time`.
wall_seconds bucket_start(wall_seconds time, wall_seconds width);

// The start of the bucket of `months` calendar months that holds `time`,
// the buckets counted from January of the year 0: with 1 a month, with 3
// a quarter from January, April, July or October, with 12 a year, with
// 120 a decade from a year that ends in 0.
wall_seconds month_bucket_start(wall_seconds time, int months);

}  // namespace rpcsight
