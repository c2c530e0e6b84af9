// The export's formats. The model hands each writer the reports as they
// come due, each with its figures and then, when buckets were asked for,
// its buckets in order; a writer turns them into its format's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output.h"
#include "export/model/dates.h"
#include "export/model/figures.h"
#include "stats/log_stats.h"

namespace rpcsight {

// What the writers are asked for on the command line.
struct writer_settings {
  std::string host;                // empty when not given
  std::optional<std::size_t> top;  // keep this many named counters a table
  bool files = false;              // Prometheus: the file counters too
  bool buckets = false;            // buckets follow every report
  // --follow with csv or jsonl: each bucket's rows are written, and
  // flushed, as soon as the bucket closes, instead of at its report.
  bool stream = false;
};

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
};

class export_writer {
 public:
  explicit export_writer(output& out, writer_settings settings)
      : out_(out), settings_(std::move(settings)) {}
  virtual ~export_writer() = default;
  export_writer(const export_writer&) = delete;
  export_writer& operator=(const export_writer&) = delete;

  virtual void begin_document() {}
  // A writer that keeps the buckets itself is handed each as it closes,
  // instead of all of them again at every report, and told when a
  // start-of-log marker drops those of the log before. At a report it is
  // still handed the undated bucket and the one still open.
  virtual bool keeps_buckets() const { return false; }
  virtual void bucket_closed(const bucket_info& /*bucket*/, const figures& /*part*/,
                             const log_stats& /*stats*/) {}
  virtual void buckets_dropped() {}
  // The store holds the names of the counters' slots.
  virtual void begin_report(const report_info& report, const figures& totals,
                            const log_stats& stats) = 0;
  virtual void bucket(const bucket_info& /*bucket*/, const figures& /*part*/,
                      const log_stats& /*stats*/) {}
  virtual void end_report() {}
  virtual void end_document() {}

  // Whether writing the output has failed.
  bool failed() const { return out_.failed(); }

 protected:
  // The slots of a table to write: select_slots() with the `top` of the
  // settings. Valid until the next call: the list is kept for the next
  // table, so that writing a bucket takes no memory.
  const std::vector<std::size_t>& shown_slots(const named_figures& table) const;

  output& out_;
  const writer_settings settings_;

 private:
  mutable std::vector<std::size_t> shown_;
};

// How a count is written: `plain` as the report prints it, a signed 64-bit
// decimal ("-1234567"), and `grouped` with a comma between every three
// digits as well ("-1,234,567"), for the page.
enum class count_style { plain, grouped };
void append_count(std::string& out, std::uint64_t count, count_style style = count_style::plain);
// The same as a text of its own.
std::string count_text(std::uint64_t count, count_style style = count_style::plain);
// A share in per cent, in as few digits as tell the single precision value
// apart from any other; whole numbers past 2^23 in full.
void append_share(std::string& out, float share);

}  // namespace rpcsight
