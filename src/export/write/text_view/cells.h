// The cells of the terminal view's rows over time: the buckets of a log
// added up into cells of one width, a character each, and what each cell
// counts and covers, so that it is drawn at its rate.
//
// With a bucket asked for, a cell is a bucket, and the view shows the
// newest that fit. Without, the buckets are the entries, and the cells
// take the finest of a ladder of widths that shows the whole log in the
// columns there are: the page's widths (time_points.h), which nest, so
// that cells merge exactly into the next width. Only a week straddles two
// months, and so the months are made from the days instead. At most
// MAX_CELLS cells are kept, however long the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/model/report_sink.h"
#include "export/write/time_points.h"

namespace rpcsight {

// A series of the rows: one of the model's (peaks.h), or a named counter.
struct series_key {
  enum class table { fixed, nfs, file } of = table::fixed;
  std::size_t index = 0;  // the series, or the counter's slot
};

// What the buckets of a cell added up, their named counters' totals only.
struct cell_counts {
  std::int32_t entries = 0;
  std::int64_t covered_seconds = 0;
  std::array<std::uint64_t, FIXED_SERIES> fixed{};
  std::vector<std::uint64_t> nfs, file;  // by slot

  void add(const figures& part);
  void add(const cell_counts& part);
  std::uint64_t count(const series_key& series) const;
};

// A cell, and with --compare what its bucket is compared with.
struct view_cell {
  wall_seconds start = 0;  // of its first bucket
  cell_counts now;
  bool compared = false;  // the comparison was found
  cell_counts earlier;

  void add(const view_cell& part);
};

// The cells of a row, in time order, each position one width after the
// one before: nothing where no bucket fell.
struct shown_cells {
  point_width width;                        // of a cell: none for an entry each
  std::optional<wall_seconds> first, last;  // the starts of the first and last
  std::vector<std::optional<view_cell>> cells;
  // Buckets asked for: those before the first shown.
  std::size_t left_out = 0;
};

class time_cells {
 public:
  static constexpr std::size_t MAX_CELLS = 500;

  // With `chosen_bucket`, a cell is a bucket of `bucket`; without, the
  // buckets are entries, and the width is chosen. `most` is the most
  // cells ever shown, at most MAX_CELLS.
  time_cells(bucket_kind bucket, bool chosen_bucket, std::size_t most);

  // A dated bucket that closed, or the one still open at a report.
  void add_closed(const bucket_info& bucket, const figures& part);
  void set_open(const bucket_info& bucket, const figures& part);
  void clear_open() { open_.reset(); }
  // The buckets of the log before a start-of-log marker go.
  void drop_closed();

  // The cells in at most `count` positions: the finest width that shows
  // them all, or, buckets asked for, the newest.
  shown_cells shown(std::size_t count) const;
  // With --compare, the buckets of the report that have a comparison
  // added up, with what they are compared with: all of them, shown or not.
  view_cell compared() const;

 private:
  using cells = std::map<std::int64_t, view_cell>;  // by start, or serial for entries
  // The cells kept, and the one still open, by their starts at `rung`.
  using placed_cells = std::vector<std::pair<wall_seconds, const view_cell*>>;
  void coarsen();
  // The positions from the first start to the last at `rung`.
  std::size_t span(std::size_t rung, wall_seconds first, wall_seconds last) const;
  placed_cells placed_at(std::size_t rung) const;
  std::size_t positions(std::size_t rung, const placed_cells& placed) const;
  shown_cells shown_at(std::size_t rung, const placed_cells& placed, std::size_t count) const;
  shown_cells shown_entries(std::size_t count) const;

  const bool chosen_;
  const bool entries_;  // a cell an entry: --bucket entry
  const std::size_t most_;
  std::size_t rung_;
  std::int64_t serial_ = 0;
  std::size_t dropped_ = 0;  // buckets asked for, the oldest, no longer kept
  cells closed_;
  cells months_;        // the same by month, while the cells are weeks
  view_cell compared_;  // of the closed buckets
  // The bucket still open, by the start of its bucket.
  std::optional<std::pair<wall_seconds, view_cell>> open_;
};

}  // namespace rpcsight
