// The points of a page's charts over time: the buckets of a log added up
// into points of the finest width of the ladder (time_points.h) that keeps
// a chart within MAX_POINTS points, the width growing as the log goes on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/report_sink.h"
#include "export/write/time_points.h"

namespace rpcsight {

// What the buckets that fall in a point of the charts added: the seconds
// their entries cover, and their counts, the named counters' totals only.
struct point_counts {
  std::int64_t covered_seconds = 0;
  std::array<std::uint64_t, 3> packets{};  // network, to host, dropped
  std::array<std::uint64_t, PACKET_COUNTER_COUNT> categories{};
  std::vector<std::uint64_t> nfs_counters;   // by slot
  std::vector<std::uint64_t> file_counters;  // by slot

  // Adds a bucket's figures, or another point's, as the figures add up.
  void add(const figures& part);
  void add(const point_counts& part);
};

// One point of the charts, and with --compare what the buckets it was
// compared with added: those that were found, none where none was.
struct chart_point : point_counts {
  std::int32_t entries = 0;
  // The buckets in the point: a point that holds one alone has its
  // bucket's peaks.
  std::int32_t buckets = 0;
  std::optional<point_counts> earlier;

  // Adds a bucket, and what it is compared with where it was found.
  void add_bucket(const figures& part, const bucket_comparison* compared);
  void add(const chart_point& part);
};

// The points of the current log's closed buckets, at the width they are
// drawn in, and the point of the bucket still open at a report.
class chart_points {
 public:
  // The points a chart draws at most. A chart some 1000 pixels wide shows
  // no more, while the page's size, the memory its points take here (a
  // point holds a count of every named counter: up to 16 KiB, twice that
  // with --compare) and the browser's time to draw them grow with their
  // number.
  static constexpr std::size_t MAX_POINTS = 500;

  // With `chosen_bucket`, the points start as buckets of the kind asked
  // for (an entry's point is at its date); without, at the finest width
  // the page chooses itself.
  chart_points(bucket_kind bucket, bool chosen_bucket);

  // Adds a closed bucket that starts at `start`, with what it is compared
  // with, if anything, and takes the next width of the ladder while the
  // points are too many.
  void add_closed(wall_seconds start, const figures& part,
                  const bucket_comparison* compared = nullptr);
  // Forgets the closed buckets, those of a log before a start-of-log
  // marker, and starts again at the first width.
  void drop_closed();
  // The bucket still open at a report belongs to it too, and may go on
  // after it: it is drawn, but not kept with the closed ones.
  void set_open(wall_seconds start, const figures& part,
                const bucket_comparison* compared = nullptr);
  void clear_open() { open_.reset(); }

  // The width the points are drawn in now, and the one they started at.
  const point_width& width() const;
  const point_width& first_width() const;
  // Whether there were too many points for the first width.
  bool coarsened() const { return rung_ != first_rung_; }

  // Hands the points to `each` in time order: the closed buckets' and the
  // one still open, added to its point.
  template <class each_point>
  void for_each_shown(each_point&& each) const;
  std::size_t shown_count() const;
  // The places, in time order, of the points that the log begins or ends
  // inside: that hold the report's first dated entry, whose `edges` are
  // given, and the log begins inside, or its last and the log ends inside,
  // judged at the width of the points as the export judges a bucket.
  std::vector<std::size_t> partial_points(const entry_edges& edges) const;

 private:
  using points = std::map<wall_seconds, chart_point>;
  // The points of the next width of the ladder.
  void coarsen();
  bool partial_point(wall_seconds start, const entry_edges& edges) const;

  const std::size_t first_rung_;  // where on the ladder a log's points start
  std::size_t rung_;              // where they are now
  points closed_;                 // the closed buckets of the current log
  points months_;                 // the same by month, while the points are weeks
  std::optional<std::pair<wall_seconds, chart_point>> open_;  // the bucket still open
};

template <class each_point>
void chart_points::for_each_shown(each_point&& each) const {
  bool open_shown = !open_.has_value();
  for (const auto& [start, p] : closed_) {
    if (!open_shown && open_->first <= start) {
      open_shown = true;
      if (open_->first == start) {
        chart_point sum = p;
        sum.add(open_->second);
        each(start, sum);
        continue;
      }
      each(open_->first, open_->second);
    }
    each(start, p);
  }
  if (!open_shown) each(open_->first, open_->second);
}

}  // namespace rpcsight
