// The log's dates read, the window's times parsed, and buckets laid on the
// log's own clock (dates.h).
#include "export/model/dates.h"

#include <time.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace rpcsight {

namespace {

// A month's place in this list, plus one, is its number, so the order matters here.
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Used only to recognise a name; the order has no meaning to the code.
constexpr std::array<std::string_view, 7> WEEKDAYS = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `digits` digits at the start of `text`, taken off it.
bool take_number(std::string_view& text, std::size_t digits, int& value) {
  // On a failure nothing is taken off, so a caller can try again with another count of digits.
  // parse_log_date does so for the day.
  if (text.size() < digits) return false;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!is_digit(text[i])) return false;
  }
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void skip_spaces(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// Makes no check that the date exists; numbers read from text go through day_number instead.
constexpr wall_seconds days_from_epoch(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days days{
      year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}};
  return static_cast<wall_seconds>(days.time_since_epoch().count());
}

// The first and last second of the years 1 to 9999, the dates that every
// format writes in four digits and every reader of ISO 8601 takes.
constexpr wall_seconds FIRST_SECOND = days_from_epoch(1, 1, 1) * 86400;
constexpr wall_seconds LAST_SECOND = days_from_epoch(10000, 1, 1) * 86400 - 1;

std::optional<wall_seconds> in_years(wall_seconds time) {
  if (time < FIRST_SECOND || time > LAST_SECOND) return std::nullopt;
  return time;
}

// The days from 1970-01-01 to a date, or nothing where there is no such
// date.
std::optional<wall_seconds> day_number(int year, int month, int day) {
  using namespace std::chrono;
  // A year_month_day can hold a date such as 30 February. ok() has to be asked before the
  // conversion to sys_days, which would otherwise yield some number of days for it.
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return static_cast<wall_seconds>(sys_days{date}.time_since_epoch().count());
}

// A time on the clock of a day, normalised: a leap second is the first
// second of the next minute. Nothing where that falls outside the years 1
// to 9999.
std::optional<wall_seconds> on_day(std::optional<wall_seconds> day, int hour, int minute,
                                   int second) {
  // Only upper limits are tested, as the fields come from digits and cannot be negative. Second 60
  // passes: 23:59:60 adds up to 86400 seconds, midnight of the next day. On 9999-12-31 that lies
  // past LAST_SECOND, and in_years refuses it.
  if (!day || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return in_years(*day * 86400 + static_cast<wall_seconds>(hour) * 3600 +
                  static_cast<wall_seconds>(minute) * 60 + second);
}

std::optional<wall_seconds> to_seconds(int year, int month, int day, int hour, int minute,
                                       int second) {
  return on_day(day_number(year, month, day), hour, minute, second);
}

// hh:mm:ss at the start of `text`, taken off it.
bool take_clock(std::string_view& text, int& hour, int& minute, int& second) {
  // A failure may leave part of the clock taken off `text`, so the caller has to give up on the
  // text rather than try it another way.
  return take_number(text, 2, hour) && take(text, ':') && take_number(text, 2, minute) &&
         take(text, ':') && take_number(text, 2, second);
}

// Right for 0 to 99 only; larger numbers must be split first, as append_iso_time does with the
// year.
void append_two(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// The month of its three-letter name, 1 to 12, or 0.
int month_of(std::string_view name) {
  for (std::size_t i = 0; i < MONTHS.size(); ++i) {
    if (name == MONTHS[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool is_weekday(std::string_view name) {
  for (std::string_view day : WEEKDAYS) {
    if (name == day) return true;
  }
  return false;
}

// Nothing but the line feed, and white space before it.
bool only_line_end(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

// The whole number of times `width` goes into `value`, rounded down.
constexpr wall_seconds floor_div(wall_seconds value, wall_seconds width) {
  // Division in C++ rounds toward zero, which would put times before 1970 in the bucket after
  // theirs. For -1 and 86400 this gives -(86400 / 86400) = -1, and for -86400 also -1. `width`
  // must be above zero.
  return value >= 0 ? value / width : -((-value + width - 1) / width);
}

// Two digits at `p`, known to be there.
int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The fields of a date in the 24 columns that the monitor writes every
// date in, "Www Mmm dd hh:mm:ss yyyy", read at fixed places; false for any
// other spacing.
struct usual_date {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool read_usual_date(std::string_view text, usual_date& date) {
  // The length is tested first, as the tests after it read columns up to 19 and the digits up to
  // 23. What follows column 23 may only be white space.
  if (text.size() < 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != ' ' || !only_line_end(text.substr(24))) {
    return false;
  }
  const char* p = text.data();
  // The first column of the day may be a space, as in "Jan  5"; every other number must fill its
  // columns.
  const bool digits = (is_digit(p[8]) || p[8] == ' ') && is_digit(p[9]) && is_digit(p[11]) &&
                      is_digit(p[12]) && is_digit(p[14]) && is_digit(p[15]) && is_digit(p[17]) &&
                      is_digit(p[18]) && is_digit(p[20]) && is_digit(p[21]) && is_digit(p[22]) &&
                      is_digit(p[23]);
  date.month = month_of(text.substr(4, 3));
  // The weekday has to be one of the names, but is not compared with the date.
  if (!digits || date.month == 0 || !is_weekday(text.substr(0, 3))) return false;
  date.year = two_digits(p + 20) * 100 + two_digits(p + 22);
  // " 5" gives 0 + 5 and "15" gives 10 + 5.
  date.day = (p[8] == ' ' ? 0 : (p[8] - '0') * 10) + (p[9] - '0');
  date.hour = two_digits(p + 11);
  date.minute = two_digits(p + 14);
  date.second = two_digits(p + 17);
  return true;
}

}  // namespace

// <weekday> <month> <day> <hh:mm:ss> <year>, the day maybe space-padded
std::optional<wall_seconds> parse_log_date(std::string_view text) {
  usual_date usual;
  if (read_usual_date(text, usual)) {
    // Text in the usual columns is settled here: if its date does not exist, the result is nothing
    // and the slow way is not tried.
    return to_seconds(usual.year, usual.month, usual.day, usual.hour, usual.minute, usual.second);
  }
  // Any other spacing is read the slow way.
  skip_spaces(text);
  if (text.size() < 4 || !is_weekday(text.substr(0, 3)) || text[3] != ' ') return std::nullopt;
  text.remove_prefix(4);
  skip_spaces(text);
  // Text that is too short gives 0 as an unknown name does, so the next line returns before it
  // looks at text[3].
  const int month = text.size() >= 4 ? month_of(text.substr(0, 3)) : 0;
  if (month == 0 || text[3] != ' ') return std::nullopt;
  text.remove_prefix(4);
  skip_spaces(text);
  int day = 0;
  // Two digits are tried first. With one digit first, "15" would be read as day 1, and the 5 left
  // over would fail the test for a space.
  if (!take_number(text, 2, day) && !take_number(text, 1, day)) return std::nullopt;
  int hour = 0, minute = 0, second = 0, year = 0;
  if (!take(text, ' ')) return std::nullopt;
  skip_spaces(text);
  if (!take_clock(text, hour, minute, second) || !take(text, ' ')) return std::nullopt;
  skip_spaces(text);
  if (!take_number(text, 4, year) || !only_line_end(text)) return std::nullopt;
  return to_seconds(year, month, day, hour, minute, second);
}

// Entries of one day differ only in their clock, so the columns of the last day read are kept with
// its day number. A text with the same columns needs just its clock read, without name lookups or
// calendar arithmetic.
std::optional<wall_seconds> log_date_reader::read(std::string_view text) {
  const char* p = text.data();
  // The kept columns are the first 11, "Www Mmm dd ", and the five from column 19, " yyyy".
  // Everything between them is tested anew, since two_digits makes no checks of its own.
  if (known_ && text.size() >= 24 && std::memcmp(p, day_columns_.data(), 11) == 0 &&
      std::memcmp(p + 19, day_columns_.data() + 11, 5) == 0 && p[13] == ':' && p[16] == ':' &&
      is_digit(p[11]) && is_digit(p[12]) && is_digit(p[14]) && is_digit(p[15]) && is_digit(p[17]) &&
      is_digit(p[18]) && only_line_end(text.substr(24))) {
    return on_day(day_, two_digits(p + 11), two_digits(p + 14), two_digits(p + 17));
  }
  usual_date usual;
  // Text in another spacing is parsed without touching the kept day, which still serves the
  // entries after it.
  if (!read_usual_date(text, usual)) return parse_log_date(text);
  std::memcpy(day_columns_.data(), p, 11);
  std::memcpy(day_columns_.data() + 11, p + 19, 5);
  known_ = true;
  // May be nothing, for a date that does not exist. That is kept too, and on_day then refuses
  // every text with the same columns.
  day_ = day_number(usual.year, usual.month, usual.day);
  return on_day(day_, usual.hour, usual.minute, usual.second);
}

// YYYY-MM-DD[(T| )hh:mm[:ss]]
std::optional<wall_seconds> parse_iso_time(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!take_number(text, 4, year) || !take(text, '-') || !take_number(text, 2, month) ||
      !take(text, '-') || !take_number(text, 2, day)) {
    return std::nullopt;
  }
  // A date alone means its midnight, as the clock fields are still 0.
  if (!text.empty()) {
    if (!take(text, 'T') && !take(text, ' ')) return std::nullopt;
    if (!take_number(text, 2, hour) || !take(text, ':') || !take_number(text, 2, minute)) {
      return std::nullopt;
    }
    // The seconds may be left out, but not after a colon: "10:30" is read, "10:30:" is refused.
    if (take(text, ':') && !take_number(text, 2, second)) return std::nullopt;
    // Nothing may follow, so a time with a zone such as "Z" is refused.
    if (!text.empty()) return std::nullopt;
  }
  if (month < 1 || month > 12) return std::nullopt;
  return to_seconds(year, month, day, hour, minute, second);
}

// YYYY-MM-DD[(T| )hh:mm[:ss]] | today | yesterday | -N(m|h|d)
std::optional<wall_seconds> parse_window_time(std::string_view text, wall_seconds now) {
  // Forms cannot be confused: a relative time begins with a minus sign, where an ISO date needs a
  // digit.
  if (const auto time = parse_iso_time(text)) return time;
  const wall_seconds midnight = floor_div(now, 86400) * 86400;
  if (text == "today") return in_years(midnight);
  if (text == "yesterday") return in_years(midnight - 86400);
  // Three characters are the least a relative time has: the sign, one digit and the unit. The
  // digits cut out below are therefore not empty.
  if (text.size() < 3 || text.front() != '-') return std::nullopt;
  wall_seconds unit = 0;
  switch (text.back()) {
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 86400;
      break;
    default:
      return std::nullopt;
  }
  const std::string_view digits = text.substr(1, text.size() - 2);
  for (char c : digits) {
    // from_chars stops quietly at the first character that is no digit and would take "5x" as 5,
    // so each is tested beforehand. After this it can fail only on a number too large for 64 bits.
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // So many units that they would reach before the year 1 are refused
  // before they are multiplied.
  if (error != std::errc() || now < FIRST_SECOND ||
      count > static_cast<std::uint64_t>((now - FIRST_SECOND) / unit)) {
    return std::nullopt;
  }
  // With `now` at 10000, "-2h" gives 10000 - 2 * 3600 = 2800.
  return in_years(now - static_cast<wall_seconds>(count) * unit);
}

// The local date and clock are counted as if they were UTC, the same way the log's dates are,
// which carry no zone. The result can be compared with those dates, but is not a Unix time unless
// the local zone is UTC.
wall_seconds local_wall_clock_now() {
  const time_t now = ::time(nullptr);
  tm local{};
  // Without a local time, the UTC clock stands in for it.
  if (::localtime_r(&now, &local) == nullptr) return static_cast<wall_seconds>(now);
  return days_from_epoch(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) *
             86400 +
         static_cast<wall_seconds>(local.tm_hour) * 3600 +
         static_cast<wall_seconds>(local.tm_min) * 60 + local.tm_sec;
}

void append_iso_time(std::string& out, wall_seconds time) {
  using namespace std::chrono;
  // Rounding down keeps in_day between 0 and 86399 before 1970 too. A time of -1 is day -1 and
  // second 86399, written 1969-12-31T23:59:59.
  const wall_seconds days = floor_div(time, 86400);
  const wall_seconds in_day = time - days * 86400;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int year = static_cast<int>(date.year());
  if (year >= 0 && year <= 9999) {
    // Written in two halves, the year keeps its leading zeros: 7 becomes "00" and "07".
    append_two(out, year / 100);
    append_two(out, year % 100);
  } else {
    out += std::to_string(year);
  }
  out += '-';
  append_two(out, static_cast<int>(static_cast<unsigned>(date.month())));
  out += '-';
  append_two(out, static_cast<int>(static_cast<unsigned>(date.day())));
  out += 'T';
  append_two(out, static_cast<int>(in_day / 3600));
  out += ':';
  append_two(out, static_cast<int>(in_day / 60 % 60));
  out += ':';
  append_two(out, static_cast<int>(in_day % 60));
}

// A result of 0 means that the kind has no fixed width. Months are among these, as their lengths
// differ, so callers must test for 0 before dividing by it.
wall_seconds bucket_width(bucket_kind kind) {
  switch (kind) {
    case bucket_kind::five_minutes:
      return 300;
    case bucket_kind::ten_minutes:
      return 600;
    case bucket_kind::hour:
      return 3600;
    case bucket_kind::day:
      return 86400;
    case bucket_kind::week:
      return 604800;
    default:
      return 0;
  }
}

// The end is the first second after the bucket, so neighbouring buckets meet without sharing a
// second. Months and weeks are dealt with first: a month has no fixed width, and plain multiples
// of a week would not begin on Monday.
std::pair<wall_seconds, wall_seconds> bucket_bounds(bucket_kind kind, wall_seconds date) {
  if (kind == bucket_kind::month) {
    const wall_seconds start = month_bucket_start(date, 1);
    return {start, months_later(start, 1)};
  }
  if (kind == bucket_kind::week) {
    const wall_seconds start = week_start(date);
    return {start, start + bucket_width(kind)};
  }
  const wall_seconds width = bucket_width(kind);
  // An entry's bucket holds its date alone, of one second.
  if (width == 0) return {date, date + 1};
  const wall_seconds start = bucket_start(date, width);
  return {start, start + width};
}

// Buckets are counted from 1970-01-01T00:00:00 on the log's clock. With a width of 3600, time 3700
// starts at 3600 and time -1 at -3600. The width must be above zero.
wall_seconds bucket_start(wall_seconds time, wall_seconds width) {
  return floor_div(time, width) * width;
}

// 1970-01-01 was a Thursday; the weeks of bucket_start fall on it, and an
// ISO week starts four days later.
wall_seconds week_start(wall_seconds time) {
  constexpr wall_seconds DAY = 86400;
  constexpr wall_seconds THURSDAY_TO_MONDAY = 4 * DAY;
  // The time is moved back four days, rounded down to a Thursday and moved forward again. Time 0
  // becomes -345600, then -604800, then -259200: Monday, 1969-12-29.
  return bucket_start(time - THURSDAY_TO_MONDAY, 7 * DAY) + THURSDAY_TO_MONDAY;
}

wall_seconds month_bucket_start(wall_seconds time, int months) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{floor_div(time, 86400)}}};
  // Months are numbered in one run from January of year 0, so that groups of them can be found by
  // division, across years as well.
  const wall_seconds month = static_cast<wall_seconds>(static_cast<int>(date.year())) * 12 +
                             static_cast<unsigned>(date.month()) - 1;
  // With `months` 3, May 2024 is number 2024 * 12 + 4 = 24292, rounded down to 24291. That is
  // month 3 of 2024 counted from 0, so the bucket starts on 1 April.
  const wall_seconds first = floor_div(month, months) * months;
  const wall_seconds year = floor_div(first, 12);
  return days_from_epoch(static_cast<int>(year), static_cast<unsigned>(first - year * 12 + 1), 1) *
         86400;
}

// The day and the clock of `time` are dropped: the result is midnight on the first of the month
// reached. One month after any time in December 2024 is number 24300, which divides into year 2025
// and month 0, January.
wall_seconds months_later(wall_seconds time, int months) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{floor_div(time, 86400)}}};
  const wall_seconds month = static_cast<wall_seconds>(static_cast<int>(date.year())) * 12 +
                             static_cast<unsigned>(date.month()) - 1 + months;
  const wall_seconds year = floor_div(month, 12);
  return days_from_epoch(static_cast<int>(year), static_cast<unsigned>(month - year * 12 + 1), 1) *
         86400;
}

}  // namespace rpcsight
