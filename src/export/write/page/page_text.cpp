// The page's figures as people read them: rates, shares, spans of time
// and the starts of buckets (page_text.h).
#include "export/write/page/page_text.h"

#include <cmath>
#include <cstdio>

#include "export/text/numbers.h"

namespace rpcsight {

// Turns figures into short text for people, each function on its own and without shared state.
// Rates and percentages choose their number of digits by size, with limits set where rounding
// would otherwise add a digit. Durations are split from the largest unit down, and bucket starts
// are an ISO time cut to the length that the bucket's kind calls for.
std::string rate_text(std::optional<double> rate) {
  if (!rate || !std::isfinite(*rate)) return "\xE2\x80\x93";
  const double size = std::fabs(*rate);
  // 99.5 is where rounding reaches 100, so 99.4 keeps its decimal and 99.5 becomes "100". The
  // upper limit keeps llround within its range.
  if (size >= 99.5 && size < 1e15) {
    return count_text(static_cast<std::uint64_t>(std::llround(*rate)), count_style::grouped);
  }
  // The limits sit just below 1 and 10, so 9.996 gives "10.0" and not "10.00". Zero is kept out of
  // the short form and gives "0.00".
  const bool few = size >= 1e15 || (size < 0.9995 && size != 0);
  char text[64];
  std::snprintf(text, sizeof text, few ? "%.3g" : size >= 9.995 ? "%.1f" : "%.2f", *rate);
  return text;
}

std::string percent_text(double share) {
  char text[64];
  if (share == 0) return "0%";
  // Two decimals would show such a share as "0.00%", as if it were nothing. The "<" must be
  // escaped before it goes into HTML.
  if (std::fabs(share) < 0.01) return share > 0 ? "<0.01%" : "-<0.01%";
  std::snprintf(text, sizeof text, std::fabs(share) < 0.995 ? "%.2f%%" : "%.1f%%", share);
  return text;
}

std::string duration_text(std::int64_t seconds) {
  struct unit {
    std::int64_t seconds;
    const char* one;
    const char* many;
  };
  static const unit units[] = {{86400, "day", "days"},
                               {3600, "hour", "hours"},
                               {60, "minute", "minutes"},
                               {1, "second", "seconds"}};
  if (seconds <= 0) return "0 seconds";
  std::string text;
  int parts = 0;
  for (const unit& u : units) {
    const std::int64_t n = seconds / u.seconds;
    if (n == 0) {
      // A zero unit after the first part ends the text, so the parts are always neighbouring
      // units: a day and a minute give "1 day", not "1 day 1 minute".
      if (parts != 0) break;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += count_text(static_cast<std::uint64_t>(n), count_style::grouped) + " " +
            (n == 1 ? u.one : u.many);
    seconds -= n * u.seconds;
    if (++parts == 2 || seconds == 0) break;
  }
  return text;
}

std::string bucket_start_text(wall_seconds start, bucket_kind kind) {
  std::string iso;
  append_iso_time(iso, start);
  iso[10] = ' ';
  switch (kind) {
    // The cuts count characters of "2026-12-19 03:20:10": 10 keep the date, 7 the month and 16 the
    // minutes.
    case bucket_kind::day:
    case bucket_kind::week:
      return iso.substr(0, 10);
    case bucket_kind::month:
      return iso.substr(0, 7);
    case bucket_kind::five_minutes:
    case bucket_kind::ten_minutes:
    case bucket_kind::hour:
      return iso.substr(0, 16);
    default:
      return iso;
  }
}

std::string bucket_name(bucket_kind kind) {
  switch (kind) {
    case bucket_kind::five_minutes:
      return "5 minutes";
    case bucket_kind::ten_minutes:
      return "10 minutes";
    case bucket_kind::hour:
      return "hour";
    case bucket_kind::day:
      return "day";
    case bucket_kind::week:
      return "week";
    case bucket_kind::month:
      return "month";
    default:
      return "entry";
  }
}

}  // namespace rpcsight
