// The charts of a report's section: their data, which the page embeds as
// JSON for its script to draw, and their places in the section's HTML.
// Each chart gives, at each point, the counts of its series, their rates
// per second over the seconds the point's entries cover, with --compare
// the rates of the buckets compared, and the model's peak of each series
// where the points are its buckets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/write/page/chart_points.h"
#include "export/write/page/page_template.h"
#include "stats/log_stats.h"

namespace rpcsight {

// The named counters a chart draws a panel each for, those with the
// report's highest counts (fewer with a smaller --top); the others are
// added up in one more panel, of their own scale, so that they crush none.
inline constexpr std::size_t TOP_COUNTERS = 8;

// What a report's charts are drawn from.
struct chart_sources {
  const std::string& number;  // the report's, "1"
  const std::string& id;      // its section's, "r1"
  const chart_points& points;
  const std::vector<std::size_t>& partial;  // the places of the partial points
  const figures& totals;
  const log_stats& stats;  // the names of the categories and counters
  // --top: a chart draws no more counters than the tables list.
  std::optional<std::size_t> top = std::nullopt;
  // The model's peaks over the report's buckets, where each point is one
  // of them; null where the points are not the buckets.
  const peak_table* peaks = nullptr;
  // --compare: how long before a bucket the one compared with starts.
  wall_seconds compare = 0;
};

// A report's charts: their places in its section, and their data, one of
// the reports of the page's JSON.
struct report_charts {
  std::string places;
  std::string data;
};

// The charts of packets, of dropped packets, of the RPC categories, and of
// the NFS and file counters where the report names any; none where it has
// fewer than two points. Their data lists the points' times, covered
// seconds and partial points all the same.
report_charts charts_of_report(const page_template& page, const chart_sources& report);

// JSON string for a <script> element: < > & U+2028 and U+2029 as \u
// escapes, so that no text can end the element or the script.
void append_script_json_string(std::string& out, std::string_view bytes);

}  // namespace rpcsight
