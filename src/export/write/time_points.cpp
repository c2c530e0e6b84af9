// The widths of the points over time, as words and on the clock, and the
// named counters' totals they add up (time_points.h).
#include "export/write/time_points.h"

namespace rpcsight {

namespace {

// Puts a point's width into words, finds a bucket's rung in WIDTH_LADDER, and takes a time to the
// start of its point, the key by which coarsen_points() merges points. The words and the start
// both look at a width's months before its seconds, and a width with neither is a point per entry.
// The two add_counts() sum counters by slot into a vector that grows to the longest part and never
// shrinks.
std::string count_of(wall_seconds n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string width_text(const point_width& width) {
  if (width.months != 0) {
    if (width.months == 3) return "1 quarter";
    if (width.months % 12 == 0) return count_of(width.months / 12, "year", "years");
    return count_of(width.months, "month", "months");
  }
  struct unit {
    wall_seconds seconds;
    const char* one;
    const char* many;
  };
  // Largest unit first, since the first that divides evenly is taken: 1209600 gives "2 weeks", but
  // 5400 is no whole number of hours and gives "90 minutes".
  static const unit units[] = {{604800, "week", "weeks"},
                               {86400, "day", "days"},
                               {3600, "hour", "hours"},
                               {60, "minute", "minutes"},
                               {1, "second", "seconds"}};
  if (width.seconds == 0) return "";
  for (const unit& u : units) {
    if (width.seconds % u.seconds == 0) return count_of(width.seconds / u.seconds, u.one, u.many);
  }
  return count_of(width.seconds, "second", "seconds");
}

std::size_t rung_of(bucket_kind bucket) {
  const int months = bucket == bucket_kind::month ? 1 : 0;
  const wall_seconds seconds = bucket_width(bucket);
  for (std::size_t rung = 0; rung < WIDTH_LADDER.size(); ++rung) {
    if (WIDTH_LADDER[rung].months == months && WIDTH_LADDER[rung].seconds == seconds) return rung;
  }
  // A width that is not on the ladder falls back to a point per entry.
  return 0;
}

wall_seconds start_in(const point_width& width, wall_seconds time) {
  if (width.months != 0) return month_bucket_start(time, width.months);
  // Has to come before the general case for seconds, which would take 604800 too and bypass
  // week_start().
  if (width.seconds == 604800) return week_start(time);
  if (width.seconds != 0) return bucket_start(time, width.seconds);
  return time;
}

void add_counts(std::vector<std::uint64_t>& into, const named_figures& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) {
    // A slot without a name adds nothing but keeps its place, so that the indexes still match the
    // table's slots.
    if (part.named(slot)) into[slot] += part[slot].total;
  }
}

void add_counts(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) into[slot] += part[slot];
}

}  // namespace rpcsight
