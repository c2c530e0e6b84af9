// The view of a report put together, its header, and the numbers and
// times as it shows them.
#include "export/write/text_view/view.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "export/text/numbers.h"

namespace rpcsight {

namespace {

// Division rounds towards zero, so times before the epoch need one day less: -1 is on day -1, not
// on day 0, while -86400 divides evenly and is on day -1 as it is.
std::int64_t day_of(wall_seconds time) { return time / 86400 - (time % 86400 < 0 ? 1 : 0); }

// "2026-12-18T12:00:00", as the other formats write it.
std::string iso(wall_seconds time) {
  std::string text;
  append_iso_time(text, time);
  return text;
}

std::string title_of(const view_report& view, const text_screen& screen) {
  std::string title;
  if (!view.host.empty()) title = shown_text(view.host, screen) + ", ";
  title += (title.empty() ? "Report " : "report ") + std::to_string(view.report.number) + ": ";
  const report_info& report = view.report;
  // Only when both ends are missing is there nothing to show; with one of them, the arrow still
  // tells which end it is.
  if (report.packets_from.empty() && report.packets_to.empty()) return title + "no host lines";
  return title + shown_text(report.packets_from, screen) +
         (screen.utf8 ? " \xE2\x86\x92 " : " -> ") + shown_text(report.packets_to, screen);
}

// "Busiest bucket: 2026-12-18 12:00:00 to 13:00:00, 720,000 network packets"
std::vector<std::string> busiest_words(const view_report& view) {
  // The caller must have checked that there are peaks and that a busiest bucket was found.
  const peak& busiest = view.peaks->busiest();
  const bool entries = view.entry_buckets || busiest.bucket.end - busiest.bucket.start == 1;
  std::vector<std::string> words = {entries ? "Busiest entry:" : "Busiest bucket:",
                                    time_shown(busiest.bucket.start)};
  if (!entries) {
    words.back() += " to";
    words.push_back(short_time_shown(busiest.bucket.end, view.report));
  }
  words.back() += ",";
  words.push_back(count_text(busiest.count, count_style::grouped));
  words.emplace_back("network packets");
  return words;
}

}  // namespace

std::string rate_shown(double rate) {
  const double size = std::fabs(rate);
  char text[64];
  if (size >= 1000) {
    const double whole = std::round(rate);
    // Just under the largest 64-bit signed number, so that the cast stays in range; greater rates
    // are written with an exponent below.
    if (std::fabs(whole) < 9.2e18) {
      return count_text(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)),
                        count_style::grouped);
    }
    std::snprintf(text, sizeof text, "%.4g", rate);
  } else if (size >= 1) {
    // The more digits before the point, the fewer after it: 12.3 has a logarithm of about 1.09,
    // which leaves 3 - 1 = 2 decimals, "12.30".
    const int digits = 3 - static_cast<int>(std::floor(std::log10(size)));
    std::snprintf(text, sizeof text, "%.*f", digits < 0 ? 0 : digits, rate);
  } else if (size == 0) {
    return "0";
  } else {
    std::snprintf(text, sizeof text, "%.3g", rate);
  }
  return text;
}

// The share is already a percentage: 12.34 is shown as "12.3%".
std::string share_shown(float share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(share));
  return text;
}

// The sign is written for rises too, and no change reads "+0.0%".
std::string change_shown(double change) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.1f%%", change);
  return text;
}

std::string time_shown(wall_seconds time) {
  std::string text = iso(time);
  // The date takes the first ten characters, so this is the "T" between date and time.
  text[10] = ' ';
  return text;
}

// Leaves out what the whole report shares. For noon on 2026-12-18 without seconds, that is "12:00"
// in a report of that one day, "12-18 12:00" in one of several days of the year, and the full date
// where the years differ.
std::string short_time_shown(wall_seconds time, const report_info& report, bool seconds) {
  std::string text = time_shown(time);
  // Only zero seconds are dropped; a time of 12:00:30 keeps them even when they were not asked
  // for.
  if (!seconds && text.ends_with(":00")) text.resize(text.size() - 3);
  const wall_seconds first = report.first_date.value_or(time);
  const wall_seconds last = report.last_date.value_or(time);
  // The time itself must be on that day too: a bucket that ends at the next midnight keeps its
  // date.
  if (day_of(first) == day_of(last) && day_of(time) == day_of(first)) return text.substr(11);
  const std::string year = text.substr(0, 4);
  if (iso(first).starts_with(year) && iso(last).starts_with(year)) return text.substr(5);
  return text;
}

// Takes the largest unit that divides evenly: 1209600 is "2w", but 36 hours are "36h" and 5400
// seconds "90m". Seconds beyond a whole minute are dropped.
std::string duration_shown(wall_seconds duration) {
  for (const auto& [unit, seconds] : {std::pair{'w', 604800}, {'d', 86400}, {'h', 3600}}) {
    if (duration % seconds == 0) return std::to_string(duration / seconds) + unit;
  }
  return std::to_string(duration / 60) + "m";
}

std::vector<std::size_t> ranked_slots(const named_figures& table, std::optional<std::size_t> top,
                                      std::size_t& left_out) {
  std::vector<std::size_t> slots;
  // Without a limit every named slot is selected, which makes `left_out` 0.
  const std::size_t named =
      select_slots(table, top.value_or(std::numeric_limits<std::size_t>::max()), slots);
  left_out = named - slots.size();
  return slots;
}

void add_header(std::vector<std::string>& lines, const view_report& view,
                const text_screen& screen) {
  const report_info& report = view.report;
  add_wrapped(lines, {title_of(view, screen)}, screen, screen.columns, text_style::heading);
  std::vector<std::string> words;
  if (report.first_date || report.last_date) {
    // The "to" is part of the first word, so that it cannot start a wrapped line.
    words = {(report.first_date ? time_shown(*report.first_date) : "an unreadable date") + " to",
             report.last_date ? time_shown(*report.last_date) : "an unreadable date"};
    words.back() += ",";
  } else {
    words = {"no dates,"};
  }
  const figures& totals = view.totals;
  words.push_back(count_text(static_cast<std::uint64_t>(static_cast<std::int64_t>(totals.entries)),
                             count_style::grouped) +
                  (totals.entries == 1 ? " entry," : " entries,"));
  words.push_back(
      count_text(static_cast<std::uint64_t>(totals.covered_seconds), count_style::grouped) +
      " seconds covered");
  add_wrapped(lines, words, screen, screen.columns, text_style::plain);
  // busiest_words relies on both of these checks.
  if (view.peaks != nullptr && view.peaks->busiest().found) {
    add_wrapped(lines, busiest_words(view), screen, screen.columns, text_style::plain);
  }
  if (view.undated) {
    add_wrapped(lines,
                {"Entries", "without", "a", "readable", "date", "count", "in", "the", "totals",
                 "alone,", "not", "over", "time."},
                screen, screen.columns, text_style::faint, 0);
  }
}

std::vector<std::string> view_lines(const view_report& view, const text_screen& screen) {
  std::vector<std::string> lines;
  add_header(lines, view, screen);
  lines.emplace_back();
  add_totals(lines, view, screen);
  lines.emplace_back();
  add_over_time(lines, view, screen);
  // Starts with an empty line of its own, so none is added before it.
  add_counter_tables(lines, view, screen);
  return lines;
}

}  // namespace rpcsight
