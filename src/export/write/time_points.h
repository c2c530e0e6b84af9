// What the page's chart points and the terminal view's cells over time
// share: the ladder of widths a log's buckets are added up in, finest
// first, the climb to the next width, and the named counters' totals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"

namespace rpcsight {

// A width of the points on the log's own clock: a number of seconds, or of
// calendar months; neither for a point per entry.
struct point_width {
  wall_seconds seconds = 0;
  int months = 0;
};

// "1 hour", "10 minutes", "1 quarter"; empty for a point per entry.
std::string width_text(const point_width& width);

// The widths, finest first. A point of one width lies within a single
// point of the next, so that points merge exactly into the next width when
// there are too many; only a week may straddle two months, and so the
// months are made from the days instead (see coarsen_points). The widest
// draws the dates of the years 0 to 9999, all that a point may start in,
// in 200 points: the ladder never runs out.
inline constexpr std::array<point_width, 19> WIDTH_LADDER = {{
    {0, 0},  // a point per entry, asked for with --bucket entry
    {10, 0},   {30, 0},    {60, 0},    {300, 0},   {600, 0},   {1800, 0},
    {3600, 0}, {10800, 0}, {21600, 0}, {43200, 0}, {86400, 0}, {604800, 0},
    {0, 1},    {0, 3},     {0, 12},    {0, 60},    {0, 120},   {0, 600},
}};
// Where the points start when the width is chosen for them.
inline constexpr std::size_t FIRST_AUTOMATIC_RUNG = 1;
inline constexpr std::size_t WEEK_RUNG = 12;
inline constexpr std::size_t MONTH_RUNG = 13;
static_assert(WIDTH_LADDER[WEEK_RUNG - 1].seconds == 86400 &&
              WIDTH_LADDER[WEEK_RUNG].seconds == 604800 && WIDTH_LADDER[MONTH_RUNG].months == 1);

// The rung of a bucket asked for: 0, a point per entry, for an entry's.
std::size_t rung_of(bucket_kind bucket);

// The start of the point of `width` that holds `time`; for a point per
// entry, the time itself. Weeks are ISO weeks, from Monday, as --bucket 1w
// makes them.
wall_seconds start_in(const point_width& width, wall_seconds time);

// Takes the points of one rung, `closed` by their starts, to the rung
// `next` after it. While the points are weeks, `months` holds the same by
// month, made from the days that the weeks would blur.
template <class points>
void coarsen_points(std::size_t next, points& closed, points& months) {
  auto merged = [&](const point_width& width) {
    points coarser;
    for (const auto& [start, p] : closed) coarser[start_in(width, start)].add(p);
    return coarser;
  };
  if (next == WEEK_RUNG) {
    months = merged(WIDTH_LADDER[MONTH_RUNG]);
    closed = merged(WIDTH_LADDER[WEEK_RUNG]);
  } else if (next == MONTH_RUNG) {
    closed = std::move(months);
    months.clear();
  } else {
    closed = merged(WIDTH_LADDER[next]);
  }
}

// Adds the totals of a bucket's named counters, by slot, to `into`.
void add_counts(std::vector<std::uint64_t>& into, const named_figures& part);
// Adds another point's totals, by slot, to `into`.
void add_counts(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& part);

}  // namespace rpcsight
