// --format html: one self-contained page to look at, with a section per
// report: its header, charts over time drawn by dygraphs in the browser,
// and the report's own tables. The charts' data is embedded in the page as
// JSON; the tables are written out, so they show without JavaScript.
//
// The page's HTML, style and script come from the template files embedded
// at build time. Every text from the log is escaped for its place.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/model.h"
#include "export/page_template.h"
#include "export/writer.h"

namespace rpcsight {

class html_writer : public export_writer {
 public:
  // With `chosen_bucket`, a point is a bucket of the kind asked for (an
  // entry's point is at its date). Without, the writer chooses the width of
  // its points itself: the finest of a ladder of widths that gives at most
  // MAX_POINTS points over the span.
  html_writer(output& out, writer_settings settings, bucket_kind bucket, bool chosen_bucket);

  static constexpr std::size_t MAX_POINTS = 500;
  static constexpr std::size_t TOP_COUNTERS = 10;

  bool keeps_buckets() const override { return true; }
  void bucket_closed(const bucket_info& bucket, const figures& part,
                     const log_stats& stats) override;
  void buckets_dropped() override;

  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override;
  void end_report() override;
  void end_document() override;

 private:
  // One point of the charts: what the buckets that fall in it added.
  struct point {
    std::int32_t entries = 0;
    std::uint64_t packets[3] = {0, 0, 0};
    std::uint64_t categories[PACKET_COUNTER_COUNT] = {};
    std::vector<std::uint64_t> nfs_counters;   // by slot
    std::vector<std::uint64_t> file_counters;  // by slot
  };
  using points = std::map<wall_seconds, point>;

  void add_to(points& into, wall_seconds start, const figures& part) const;
  // Coarser points until there are at most MAX_POINTS, when the writer
  // chooses their width.
  void thin(points& into);
  void write_section(const points& shown);

  page_template template_;
  const bool chosen_;        // the width was asked for on the command line
  wall_seconds width_;       // 0: one point per bucket, at its start
  std::size_t ladder_ = 0;   // the width's place on the ladder, when chosen here
  points kept_;              // the closed buckets of the current log
  bool undated_ = false;     // the report has figures outside the charts

  // The report being written.
  report_info report_;
  figures totals_;
  const log_stats* stats_ = nullptr;
  std::optional<std::pair<wall_seconds, figures>> open_bucket_;

  std::string sections_;  // the reports' sections so far
  std::string data_;      // their chart data, as JSON objects
  std::string title_;
};

// JSON string for a <script> element: < > & U+2028 and U+2029 as \u
// escapes, so that no text can end the element or the script.
void append_script_json_string(std::string& out, std::string_view bytes);

}  // namespace rpcsight
