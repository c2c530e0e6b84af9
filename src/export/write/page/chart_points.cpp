// The ladder of point widths and the points it adds the buckets up into
// (chart_points.h).
#include "export/write/page/chart_points.h"

namespace rpcsight {

namespace {

// The widths a page draws its points in, finest first. A point of one
// width lies within a single point of the next, so that points merge
// exactly into the next width when there are too many; only a week may
// straddle two months, and so the months are made from the days instead
// (see coarsen). The widest draws the dates of the years 0 to 9999, all
// that a point may start in, in 200 points: the ladder never runs out.
constexpr std::array<point_width, 19> LADDER = {{
    {0, 0},  // a point per entry, asked for with --bucket entry
    {10, 0},   {30, 0},    {60, 0},    {300, 0},   {600, 0},   {1800, 0},
    {3600, 0}, {10800, 0}, {21600, 0}, {43200, 0}, {86400, 0}, {604800, 0},
    {0, 1},    {0, 3},     {0, 12},    {0, 60},    {0, 120},   {0, 600},
}};
// Where the points start when the page chooses the width itself.
constexpr std::size_t FIRST_AUTOMATIC_RUNG = 1;
constexpr std::size_t WEEK_RUNG = 12;
constexpr std::size_t MONTH_RUNG = 13;
static_assert(LADDER[WEEK_RUNG - 1].seconds == 86400 && LADDER[WEEK_RUNG].seconds == 604800 &&
              LADDER[MONTH_RUNG].months == 1);
static_assert(10000 / (LADDER.back().months / 12) <= chart_points::MAX_POINTS / 2);

std::size_t rung_of(bucket_kind bucket) {
  const int months = bucket == bucket_kind::month ? 1 : 0;
  const wall_seconds seconds = bucket_width(bucket);
  for (std::size_t rung = 0; rung < LADDER.size(); ++rung) {
    if (LADDER[rung].months == months && LADDER[rung].seconds == seconds) return rung;
  }
  return 0;
}

// Weeks are ISO weeks, from Monday, as --bucket 1w makes them.
wall_seconds start_in(const point_width& width, wall_seconds time) {
  if (width.months != 0) return month_bucket_start(time, width.months);
  if (width.seconds == 604800) return week_start(time);
  if (width.seconds != 0) return bucket_start(time, width.seconds);
  return time;
}

std::string count_of(wall_seconds n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void add_counts(std::vector<std::uint64_t>& into, const named_figures& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) {
    if (part.named(slot)) into[slot] += part[slot].total;
  }
}

void merge(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) into[slot] += part[slot];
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
  merge(nfs_counters, part.nfs_counters);
  merge(file_counters, part.file_counters);
}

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
  point_counts::add(part);
  if (part.earlier) {
    if (!earlier) earlier.emplace();
    earlier->add(*part.earlier);
  }
}

chart_points::chart_points(bucket_kind bucket, bool chosen_bucket)
    : first_rung_(chosen_bucket ? rung_of(bucket) : FIRST_AUTOMATIC_RUNG), rung_(first_rung_) {}

const point_width& chart_points::width() const { return LADDER[rung_]; }

const point_width& chart_points::first_width() const { return LADDER[first_rung_]; }

void chart_points::add_closed(wall_seconds start, const figures& part,
                              const bucket_comparison* compared) {
  closed_[start_in(LADDER[rung_], start)].add_bucket(part, compared);
  if (rung_ == WEEK_RUNG) months_[start_in(LADDER[MONTH_RUNG], start)].add_bucket(part, compared);
  // One point is left for the bucket still open when a report is due.
  while (closed_.size() >= MAX_POINTS && rung_ + 1 < LADDER.size()) coarsen();
}

void chart_points::drop_closed() {
  closed_.clear();
  months_.clear();
  rung_ = first_rung_;
}

void chart_points::set_open(wall_seconds start, const figures& part,
                            const bucket_comparison* compared) {
  open_.emplace(start_in(LADDER[rung_], start), chart_point{});
  open_->second.add_bucket(part, compared);
}

void chart_points::coarsen() {
  const std::size_t next = rung_ + 1;
  auto merged = [&](const point_width& width) {
    points coarser;
    for (const auto& [start, p] : closed_) coarser[start_in(width, start)].add(p);
    return coarser;
  };
  if (next == WEEK_RUNG) {
    // The days, which the weeks would blur, make the months of later.
    months_ = merged(LADDER[MONTH_RUNG]);
    closed_ = merged(LADDER[WEEK_RUNG]);
  } else if (next == MONTH_RUNG) {
    closed_ = std::move(months_);
    months_.clear();
  } else {
    closed_ = merged(LADDER[next]);
  }
  rung_ = next;
}

std::size_t chart_points::shown_count() const {
  return closed_.size() + (open_ && closed_.count(open_->first) == 0 ? 1 : 0);
}

bool chart_points::partial_point(wall_seconds start, const entry_edges& edges) const {
  const point_width& width = LADDER[rung_];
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
    ++index;
  });
  return partial;
}

}  // namespace rpcsight
