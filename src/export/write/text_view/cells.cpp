// The view's cells over time: buckets added up by their starts at one width
// of the ladder, coarsened as the log goes on, and shown in the columns
// there are.
#include "export/write/text_view/cells.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace rpcsight {

namespace {

// 1970-01-05, a Monday: weeks are counted from it.
constexpr wall_seconds FIRST_MONDAY = wall_seconds{4} * 86400;

// Rounds down where plain division rounds towards zero, so a time before 1970 still falls in the
// cell that holds it: -1 over 86400 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// The place of the cell that starts at `start` among all those of `width`.
std::int64_t place_of(const point_width& width, wall_seconds start) {
  if (width.months != 0) {
    using namespace std::chrono;
    // Months differ in length, so they are counted on the calendar: May 2027 is month 2027 * 12 +
    // 4 = 24328, and a width of 3 months puts it at place 8109, which begins with month 24327,
    // April.
    const year_month_day date{sys_days{days{floor_div(start, 86400)}}};
    const std::int64_t month =
        std::int64_t{static_cast<int>(date.year())} * 12 + static_cast<unsigned>(date.month()) - 1;
    return floor_div(month, width.months);
  }
  // 1970-01-01 was a Thursday, so dividing the bare time would start the weeks on Thursdays.
  if (width.seconds == 604800) return floor_div(start - FIRST_MONDAY, 604800);
  return floor_div(start, width.seconds);
}

// The start `places` cells before the cell that starts at `start`.
wall_seconds places_before(const point_width& width, wall_seconds start, std::int64_t places) {
  if (width.months != 0) {
    return months_later(start, static_cast<int>(-places * width.months));
  }
  return start - places * width.seconds;
}

view_cell cell_of(const bucket_info& bucket, const figures& part) {
  view_cell cell;
  cell.start = bucket.start;
  cell.now.add(part);
  if (bucket.compared != nullptr && bucket.compared->found) {
    cell.compared = true;
    cell.earlier.add(*bucket.compared->part);
  }
  return cell;
}

}  // namespace

void cell_counts::add(const figures& part) {
  entries = wrapping_sum(entries, part.entries);
  covered_seconds += part.covered_seconds;
  for (std::size_t s = 0; s < FIXED_SERIES; ++s) fixed[s] += series_count(part, s);
  add_counts(nfs, part.nfs_counters);
  add_counts(file, part.file_counters);
}

void cell_counts::add(const cell_counts& part) {
  entries = wrapping_sum(entries, part.entries);
  covered_seconds += part.covered_seconds;
  for (std::size_t s = 0; s < FIXED_SERIES; ++s) fixed[s] += part.fixed[s];
  add_counts(nfs, part.nfs);
  add_counts(file, part.file);
}

// A slot past the end of a table's vector counts as 0, so series may be asked of a cell that holds
// fewer counters.
std::uint64_t cell_counts::count(const series_key& series) const {
  const std::vector<std::uint64_t>* named = nullptr;
  switch (series.of) {
    case series_key::table::fixed:
      return series.index < fixed.size() ? fixed[series.index] : 0;
    case series_key::table::nfs:
      named = &nfs;
      break;
    case series_key::table::file:
      named = &file;
      break;
  }
  return series.index < named->size() ? (*named)[series.index] : 0;
}

// The start stays that of the cell added to, so the earlier cell has to be the one that receives.
void view_cell::add(const view_cell& part) {
  now.add(part.now);
  compared = compared || part.compared;
  earlier.add(part.earlier);
}

// The limit is at least 1, so the loops in add_closed that drop the oldest cell stop before the
// map is empty.
time_cells::time_cells(bucket_kind bucket, bool chosen_bucket, std::size_t most)
    : chosen_(chosen_bucket),
      entries_(chosen_bucket && bucket == bucket_kind::entry),
      most_(most < 1           ? 1
            : most > MAX_CELLS ? MAX_CELLS
                               : most),
      rung_(chosen_bucket ? rung_of(bucket) : FIRST_AUTOMATIC_RUNG) {}

void time_cells::add_closed(const bucket_info& bucket, const figures& part) {
  if (!bucket.dated) return;
  const view_cell cell = cell_of(bucket, part);
  // Added before any cell is dropped below, so compared() still covers buckets that are no longer
  // kept.
  if (cell.compared) compared_.add(cell);
  if (entries_) {
    // Keyed by a serial, not by date, so that two entries with the same start stay two cells.
    closed_.emplace(serial_++, cell);
    while (closed_.size() > most_) {
      closed_.erase(closed_.begin());
      ++dropped_;
    }
    return;
  }
  const point_width& width = WIDTH_LADDER[rung_];
  const auto [at, added] = closed_.try_emplace(start_in(width, bucket.start), cell);
  if (!added) at->second.add(cell);
  // Filed by the bucket's own start, not its week's: of the week from 2027-03-29, three days
  // belong to March and four to April, which the week's cell can no longer tell apart.
  if (rung_ == WEEK_RUNG) months_[start_in(WIDTH_LADDER[MONTH_RUNG], bucket.start)].add(cell);
  // The span counts empty positions too, so a long gap uses up room as buckets do. With 10 hours
  // allowed and hours 0 to 9 kept, hour 10 makes a span of 11 and hour 0 goes.
  while (span(rung_, closed_.begin()->first, closed_.rbegin()->first) > most_) {
    if (chosen_) {
      closed_.erase(closed_.begin());
      ++dropped_;
    } else if (rung_ + 1 < WIDTH_LADDER.size()) {
      coarsen();
    } else {
      // No wider cell is left to merge into.
      break;
    }
  }
}

// Kept apart from closed_, so that a later call replaces the open bucket's figures instead of
// adding them twice.
void time_cells::set_open(const bucket_info& bucket, const figures& part) {
  if (bucket.dated) open_.emplace(bucket.start, cell_of(bucket, part));
}

void time_cells::drop_closed() {
  closed_.clear();
  months_.clear();
  compared_ = {};
  dropped_ = 0;
  // An emptied log can start again at the finest automatic width; a width asked for stays.
  if (!chosen_) rung_ = FIRST_AUTOMATIC_RUNG;
}

void time_cells::coarsen() {
  ++rung_;
  coarsen_points(rung_, closed_, months_);
}

std::size_t time_cells::span(std::size_t rung, wall_seconds first, wall_seconds last) const {
  const point_width& width = WIDTH_LADDER[rung];
  return static_cast<std::size_t>(place_of(width, last) - place_of(width, first)) + 1;
}

view_cell time_cells::compared() const {
  view_cell sum = compared_;
  if (open_ && open_->second.compared) sum.add(open_->second);
  return sum;
}

shown_cells time_cells::shown(std::size_t count) const {
  if (count == 0) count = 1;
  if (entries_) return shown_entries(count);
  if (closed_.empty() && !open_) {
    shown_cells none;
    none.width = WIDTH_LADDER[rung_];
    return none;
  }
  // Starts at the width kept, as merged cells can't be split again. 288 cells of 600 seconds don't
  // fit 287 columns, so the next rung shows 96 of 1800 seconds.
  for (std::size_t rung = rung_;; ++rung) {
    const placed_cells placed = placed_at(rung);
    if (chosen_ || rung + 1 == WIDTH_LADDER.size() || positions(rung, placed) <= count) {
      return shown_at(rung, placed, count);
    }
  }
}

// The pointers lead into the maps and open_, so the result holds only while those are unchanged.
time_cells::placed_cells time_cells::placed_at(std::size_t rung) const {
  const point_width& width = WIDTH_LADDER[rung];
  const cells& source = rung_ == WEEK_RUNG && rung >= MONTH_RUNG ? months_ : closed_;
  placed_cells placed;
  placed.reserve(source.size() + 1);
  for (const auto& [start, cell] : source) placed.emplace_back(start_in(width, start), &cell);
  if (open_) placed.emplace_back(start_in(width, open_->first), &open_->second);
  return placed;
}

std::size_t time_cells::positions(std::size_t rung, const placed_cells& placed) const {
  // Needs at least one cell, which shown() makes sure of.
  std::int64_t first = place_of(WIDTH_LADDER[rung], placed.front().first);
  std::int64_t last = first;
  for (const auto& [start, cell] : placed) {
    first = std::min(first, place_of(WIDTH_LADDER[rung], start));
    last = std::max(last, place_of(WIDTH_LADDER[rung], start));
  }
  return static_cast<std::size_t>(last - first) + 1;
}

shown_cells time_cells::shown_at(std::size_t rung, const placed_cells& placed,
                                 std::size_t count) const {
  const point_width& width = WIDTH_LADDER[rung];
  shown_cells shown;
  shown.width = width;
  shown.left_out = dropped_;
  std::int64_t first = place_of(width, placed.front().first);
  std::int64_t last = first;
  wall_seconds first_start = placed.front().first;
  wall_seconds last_start = first_start;
  for (const auto& [start, cell] : placed) {
    const std::int64_t place = place_of(width, start);
    if (place < first) first = place, first_start = start;
    if (place > last) last = place, last_start = start;
  }
  // Too many for the columns: the newest.
  if (static_cast<std::size_t>(last - first) + 1 > count) {
    // With hours 20 to 29 kept and 8 columns, the first becomes 22.
    first = last - static_cast<std::int64_t>(count) + 1;
    // Worked back from the last start, since the first position shown may have no bucket to take a
    // start from.
    first_start = places_before(width, last_start, static_cast<std::int64_t>(count) - 1);
  }
  shown.first = first_start;
  shown.last = last_start;
  shown.cells.resize(static_cast<std::size_t>(last - first) + 1);
  for (const auto& [start, cell] : placed) {
    const std::int64_t place = place_of(width, start);
    if (place < first) {
      ++shown.left_out;
      continue;
    }
    std::optional<view_cell>& into = shown.cells[static_cast<std::size_t>(place - first)];
    // The open bucket can share a cell with closed ones, and several kept cells can meet in a
    // wider one.
    if (into) {
      into->add(*cell);
    } else {
      into = *cell;
    }
  }
  return shown;
}

shown_cells time_cells::shown_entries(std::size_t count) const {
  shown_cells shown;
  shown.left_out = dropped_;
  std::vector<const view_cell*> all;
  for (const auto& [serial, cell] : closed_) all.push_back(&cell);
  if (open_) all.push_back(&open_->second);
  // Entries stand side by side without gaps, so their number alone decides what fits; the open one
  // comes last and is kept.
  const std::size_t skipped = all.size() > count ? all.size() - count : 0;
  shown.left_out += skipped;
  for (std::size_t i = skipped; i < all.size(); ++i) shown.cells.emplace_back(*all[i]);
  if (!shown.cells.empty()) {
    shown.first = shown.cells.front()->start;
    shown.last = shown.cells.back()->start;
  }
  return shown;
}

}  // namespace rpcsight
