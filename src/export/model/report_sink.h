// What the model hands on as a report comes due: the report's dates and
// host texts, its figures and then, when buckets were asked for, its
// buckets in order, each with its dates and whether it is partial, and
// with --compare the bucket it is compared with; then the peaks over the
// buckets. The writers take them through this interface; the rule that
// judges a bucket partial is here too, since the model and the page both
// apply it.
#pragma once

#include <optional>
#include <string_view>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "stats/log_stats.h"

namespace rpcsight {

class peak_table;  // peaks.h

// The dates of the first two and the last two dated entries that a report
// keeps, in the order of the log: they tell whether the log begins or ends
// inside its first and last buckets. With a single dated entry, `second`
// and `before_last` are empty.
struct entry_edges {
  std::optional<wall_seconds> first;
  std::optional<wall_seconds> second;
  std::optional<wall_seconds> before_last;
  std::optional<wall_seconds> last;
};

// Whether a bucket that starts at `start` and holds the report's first
// dated entry is partial, the log beginning inside it: an entry one gap
// before the first, the gap between the first two, would still fall in
// it (first - gap >= start). So always with a single dated entry, and
// when the gap is not more than nothing.
bool begins_inside(const entry_edges& edges, wall_seconds start);
// Whether a bucket that ends at `end` and holds the report's last dated
// entry is partial, the log ending inside it: an entry one gap after the
// last, the gap between the last two, would still fall in it
// (last + gap < end).
bool ends_inside(const entry_edges& edges, wall_seconds end);

struct report_info {
  int number = 0;  // from 1
  // The host texts, without their line feed.
  std::string_view packets_from;
  std::string_view packets_to;
  std::optional<wall_seconds> first_date;
  std::optional<wall_seconds> last_date;
  // The dates as the report shows them, their first 24 characters, which
  // hold the line feed of a shorter date; only where the report's figures
  // are the whole log's, without a window.
  std::optional<std::string_view> first_date_text;
  std::optional<std::string_view> last_date_text;
  entry_edges edges;
};

struct bucket_comparison;

struct bucket_info {
  bool dated = false;  // an undated bucket has none of the dates below
  wall_seconds start = 0;
  wall_seconds end = 0;
  // The dates of the bucket's first and last entries, in the order of the
  // log.
  wall_seconds first_entry = 0;
  wall_seconds last_entry = 0;
  // The log begins or ends inside the bucket, or it may still grow: its
  // figures are not those of its whole width.
  bool partial = false;
  // With --compare, for a dated bucket as it is handed on: what it is
  // compared with, valid during that call. Null otherwise.
  const bucket_comparison* compared = nullptr;
};

// With --compare, a dated bucket beside the bucket that starts the
// comparison's duration before it: the one the output gave last with
// that start, in this report or an earlier one. Where the output gave
// none, the input does not reach back so far, and `found` is false.
struct bucket_comparison {
  wall_seconds duration = 0;
  bool found = false;
  bucket_info earlier;  // its dates and whether it was partial
  // Its figures, with its named counters in the slots of the store that
  // holds the names of the bucket compared: the counters that store does
  // not name are left out, and those it names that the earlier bucket did
  // not are not named.
  const figures* part = nullptr;
};

// The receiver of the reports. The store passed along holds the names of
// the counters' slots.
class report_sink {
 public:
  report_sink() = default;
  virtual ~report_sink() = default;
  report_sink(const report_sink&) = delete;
  report_sink& operator=(const report_sink&) = delete;

  // A receiver that keeps the buckets itself is handed each as it closes,
  // instead of all of them again at every report, and told when a
  // start-of-log marker drops those of the log before. At a report it is
  // still handed the undated bucket and the one still open.
  virtual bool keeps_buckets() const { return false; }
  virtual void bucket_closed(const bucket_info& /*bucket*/, const figures& /*part*/,
                             const log_stats& /*stats*/) {}
  virtual void buckets_dropped() {}
  virtual void begin_report(const report_info& report, const figures& totals,
                            const log_stats& stats) = 0;
  virtual void bucket(const bucket_info& /*bucket*/, const figures& /*part*/,
                      const log_stats& /*stats*/) {}
  // With buckets, after the report's last: the peaks over them all.
  virtual void report_peaks(const peak_table& /*peaks*/, const log_stats& /*stats*/) {}
  virtual void end_report() {}

  // Whether handing on has failed, so that the run stops reading.
  virtual bool failed() const = 0;
};

}  // namespace rpcsight
