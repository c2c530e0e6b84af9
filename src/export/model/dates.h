// The log's dates, on the log's own clock. They carry no time zone, and
// none is applied: a date is a count of seconds from 1970-01-01 00:00:00 of
// that same clock, so that buckets fall on its hours and days and nothing
// depends on where the export runs. Only the times that count back from
// now (--since -2h) read the machine's clock, and take its local wall-clock
// time for the log's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rpcsight {

using wall_seconds = std::int64_t;

// An entry's date as the monitor writes it, "Fri Dec 18 12:00:00 2026",
// with the line feed or spaces that may follow. The weekday is not checked
// against the date, and a leap second is the first second of the next
// minute. Nothing for any other text, and for a date that falls outside
// the years 1 to 9999 once normalised so: every format writes a date in
// four digits of year, and a reader of ISO 8601 takes no other.
std::optional<wall_seconds> parse_log_date(std::string_view text);

// parse_log_date for one date after another, as a log's entries give them:
// the columns of the usual date that name its day are read once for all
// the dates of that day, and then only its clock.
class log_date_reader {
 public:
  std::optional<wall_seconds> read(std::string_view text);

 private:
  // The day's columns of the last usual date, 0 to 10 and 19 to 23, and
  // its days from 1970-01-01, if there is such a day.
  std::array<char, 16> day_columns_{};
  bool known_ = false;
  std::optional<wall_seconds> day_;
};

// A date or date-time for --since and --until: "2026-12-18",
// "2026-12-18T12:00", "2026-12-18 12:00:30". Nothing for any other text,
// a time zone included, and for a time outside the years 1 to 9999.
std::optional<wall_seconds> parse_iso_time(std::string_view text);

// A time of --since or --until: a date or date-time as parse_iso_time
// takes it, or one that counts back from `now`, the local wall-clock time
// of the run: "today" (its midnight), "yesterday" (the midnight before)
// and -Nm, -Nh or -Nd, N whole minutes, hours or days of that clock before
// `now`. Nothing for any other text, and for a time outside the years 1
// to 9999.
std::optional<wall_seconds> parse_window_time(std::string_view text, wall_seconds now);

// The machine's clock now, as the wall-clock time of its local time zone.
wall_seconds local_wall_clock_now();

// "2026-12-18T12:00:00".
void append_iso_time(std::string& out, wall_seconds time);

// What the figures are given in: one set a report, one an entry, or
// buckets of time on the log's clock.
enum class bucket_kind { log, entry, five_minutes, ten_minutes, hour, day, week, month };

// The width of a bucket on the clock: 300, 600, 3600, 86400 or 604800
// seconds; 0 for a report's and an entry's, which have none, and for a
// month's, which has no fixed one.
wall_seconds bucket_width(bucket_kind kind);

// The start and end of the bucket of `kind` (not log) that holds `date`:
// on the clock's minutes, hours and days, on Mondays for a week, on the
// first of the month for a month; an entry's starts at its date and ends
// one second later. The end is exclusive, for every kind: the bucket holds
// the dates at or after its start and before its end.
std::pair<wall_seconds, wall_seconds> bucket_bounds(bucket_kind kind, wall_seconds date);

// The start of the bucket of `width` seconds that holds `time`.
wall_seconds bucket_start(wall_seconds time, wall_seconds width);

// The start of the ISO week that holds `time`: its Monday, 00:00.
wall_seconds week_start(wall_seconds time);

// The start of the bucket of `months` calendar months that holds `time`,
// the buckets counted from January of the year 0: with 1 a month, with 3
// a quarter from January, April, July or October, with 12 a year, with
// 120 a decade from a year that ends in 0.
wall_seconds month_bucket_start(wall_seconds time, int months);

// The first day of the month `months` calendar months after the month
// that holds `time`, at 00:00: the end of a bucket of months.
wall_seconds months_later(wall_seconds time, int months);

}  // namespace rpcsight
