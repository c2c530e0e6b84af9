// What the terminal view shows of a report, as lines for its screen: the
// report's header, its totals with their rates and shares, its rows over
// time with their peaks and comparisons, then its categories and its
// named counters ranked. The figures are the model's, each as the other
// formats give it; the view only lays them out, rounded for the eye.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/model/report_sink.h"
#include "export/write/text_view/cells.h"
#include "export/write/text_view/lines.h"
#include "stats/log_stats.h"

namespace rpcsight {

// A report as the model handed it on, and what the view was asked for.
struct view_report {
  const report_info& report;
  const figures& totals;
  const log_stats& stats;
  const peak_table* peaks;  // of the report's buckets; null without
  const time_cells& cells;
  bool undated = false;  // the report has figures outside any dated entry
  // The buckets are the entries, and the view chose its cells' width.
  bool entry_buckets = false;
  std::optional<wall_seconds> compare;  // --compare's duration
  std::string_view host;                // --host, or empty
  std::optional<std::size_t> top;       // --top
};

// The view of a report, a line each, within the screen's columns.
std::vector<std::string> view_lines(const view_report& view, const text_screen& screen);

// The parts of the view, each after the lines before.
void add_header(std::vector<std::string>& lines, const view_report& view,
                const text_screen& screen);
void add_totals(std::vector<std::string>& lines, const view_report& view,
                const text_screen& screen);
void add_over_time(std::vector<std::string>& lines, const view_report& view,
                   const text_screen& screen);
void add_counter_tables(std::vector<std::string>& lines, const view_report& view,
                        const text_screen& screen);

// The numbers as the view shows them: a count grouped by thousands, a
// rate in four significant digits ("6,770", "12.35", "0.0512"), a share in
// per cent to one decimal ("45.2%"), and a change in per cent with its
// sign ("+5.2%").
std::string rate_shown(double rate);
std::string share_shown(float share);
std::string change_shown(double change);

// A time of the log: in full, "2026-12-18 12:00:00"; or as short as the
// report's span allows, its date left out within a day and its year
// within one, and its seconds where they are 0, unless `seconds`.
std::string time_shown(wall_seconds time);
std::string short_time_shown(wall_seconds time, const report_info& report, bool seconds = false);

// A duration of --compare as the option gives it: "1d", "90m".
std::string duration_shown(wall_seconds duration);

// The slots of `table`, ranked highest first: --top's number, or all.
std::vector<std::size_t> ranked_slots(const named_figures& table, std::optional<std::size_t> top,
                                      std::size_t& left_out);

}  // namespace rpcsight
