// The points a page's charts add the buckets up into (chart_points.h).
#include "export/write/page/chart_points.h"

namespace rpcsight {

// The widest width draws the years 0 to 9999 within a chart.
static_assert(10000 / (WIDTH_LADDER.back().months / 12) <= chart_points::MAX_POINTS / 2);

void point_counts::add(const figures& part) {
  covered_seconds += part.covered_seconds;
  packets[0] += part.network_packets;
  packets[1] += part.host_packets;
  packets[2] += part.dropped_packets;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) categories[i] += part.categories[i];
  add_counts(nfs_counters, part.nfs_counters);
  add_counts(file_counters, part.file_counters);
}

void point_counts::add(const point_counts& part) {
  covered_seconds += part.covered_seconds;
  for (std::size_t i = 0; i < packets.size(); ++i) packets[i] += part.packets[i];
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) categories[i] += part.categories[i];
  add_counts(nfs_counters, part.nfs_counters);
  add_counts(file_counters, part.file_counters);
}

// The comparison may be absent, not found or without figures, and then earlier stays empty. One
// found bucket is enough to set it, so a point of three buckets with one match counts as compared.
void chart_point::add_bucket(const figures& part, const bucket_comparison* compared) {
  entries = wrapping_sum(entries, part.entries);
  ++buckets;
  point_counts::add(part);
  if (compared != nullptr && compared->found && compared->part != nullptr) {
    if (!earlier) earlier.emplace();
    earlier->add(*compared->part);
  }
}

void chart_point::add(const chart_point& part) {
  entries = wrapping_sum(entries, part.entries);
  buckets += part.buckets;
  // The qualified name picks the base's overload. A plain add(part) would call this same method
  // again without end.
  point_counts::add(part);
  if (part.earlier) {
    if (!earlier) earlier.emplace();
    earlier->add(*part.earlier);
  }
}

// rung_ is initialised from first_rung_, so first_rung_ must stay declared before it in the class.
chart_points::chart_points(bucket_kind bucket, bool chosen_bucket)
    : first_rung_(chosen_bucket ? rung_of(bucket) : FIRST_AUTOMATIC_RUNG), rung_(first_rung_) {}

const point_width& chart_points::width() const { return WIDTH_LADDER[rung_]; }

const point_width& chart_points::first_width() const { return WIDTH_LADDER[first_rung_]; }

// The 500th closed point triggers the next width: 500 hours from a midnight become 167 points of 3
// hours. On the last rung the points may pass the limit instead.
void chart_points::add_closed(wall_seconds start, const figures& part,
                              const bucket_comparison* compared) {
  closed_[start_in(WIDTH_LADDER[rung_], start)].add_bucket(part, compared);
  // A week can span two months, so months cannot be added up from weeks. They are collected beside
  // them, from the same buckets, for the step from weeks to months.
  if (rung_ == WEEK_RUNG)
    months_[start_in(WIDTH_LADDER[MONTH_RUNG], start)].add_bucket(part, compared);
  // One point is left for the bucket still open when a report is due.
  while (closed_.size() >= MAX_POINTS && rung_ + 1 < WIDTH_LADDER.size()) coarsen();
}

void chart_points::drop_closed() {
  closed_.clear();
  months_.clear();
  rung_ = first_rung_;
}

// A second call replaces the open point. Its start is rounded to the current width, so a later
// add_closed that coarsens would leave it at the old one.
void chart_points::set_open(wall_seconds start, const figures& part,
                            const bucket_comparison* compared) {
  open_.emplace(start_in(WIDTH_LADDER[rung_], start), chart_point{});
  open_->second.add_bucket(part, compared);
}

void chart_points::coarsen() {
  ++rung_;
  coarsen_points(rung_, closed_, months_);
}

// This must agree with for_each_shown: an open bucket whose point is also closed adds none.
std::size_t chart_points::shown_count() const {
  return closed_.size() + (open_ && closed_.count(open_->first) == 0 ? 1 : 0);
}

bool chart_points::partial_point(wall_seconds start, const entry_edges& edges) const {
  const point_width& width = WIDTH_LADDER[rung_];
  // A width of no length is that of single entries, which cannot be cut by the log's edges.
  if (width.seconds == 0 && width.months == 0) return false;
  const wall_seconds end =
      width.months != 0 ? months_later(start, width.months) : start + width.seconds;
  return (edges.first && start_in(width, *edges.first) == start && begins_inside(edges, start)) ||
         (edges.last && start_in(width, *edges.last) == start && ends_inside(edges, end));
}

std::vector<std::size_t> chart_points::partial_points(const entry_edges& edges) const {
  std::vector<std::size_t> partial;
  std::size_t index = 0;
  for_each_shown([&](wall_seconds start, const chart_point&) {
    if (partial_point(start, edges)) partial.push_back(index);
    // Whole points are counted too, so that the index is the place among all the points shown, the
    // open one included.
    ++index;
  });
  return partial;
}

}  // namespace rpcsight
