// --format text: a view of each report for the terminal, the quick look:
// its totals with their rates and shares, a sparkline a series over time,
// with its peak and, with --compare, its change, and its categories and
// named counters ranked, sized to the screen (view.h). Read once, the
// reports are written one after another; followed, the view of the report
// so far is drawn again each time the run has caught up with the log: in
// place on a terminal, as a frame after a separator line elsewhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/write/text_view/cells.h"
#include "export/write/text_view/lines.h"
#include "export/write/writer.h"

namespace rpcsight {

class text_writer : public export_writer {
 public:
  // With `chosen_bucket`, a cell is a bucket of the kind asked for;
  // without, the buckets are the entries and the view chooses the width
  // of its cells. `measure` tells the screen as it is at each report.
  text_writer(output& out, writer_settings settings, bucket_kind bucket, bool chosen_bucket,
              std::function<text_screen()> measure);

  bool keeps_buckets() const override { return true; }
  void bucket_closed(const bucket_info& bucket, const figures& part,
                     const log_stats& stats) override;
  void buckets_dropped() override { cells_.drop_closed(); }
  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override;
  void report_peaks(const peak_table& peaks, const log_stats& stats) override;
  void end_report() override;
  // Followed, at the end of a standard input: the last view drawn.
  void end_document() override;

  bool redraws() const override { return settings_.stream; }
  void redraw() override;

 private:
  // The frame as it is drawn: cut to the terminal's height where it is
  // drawn in place, the lines below it left out.
  std::vector<std::string> fitted_frame() const;

  const std::function<text_screen()> measure_;
  const bool chosen_;
  text_screen screen_;
  time_cells cells_;
  std::optional<wall_seconds> compare_;

  // The report being written.
  report_info report_;
  const figures* totals_ = nullptr;
  const log_stats* stats_ = nullptr;
  const peak_table* peaks_ = nullptr;
  bool undated_ = false;

  bool first_report_ = true;
  std::vector<std::string> frame_;  // following: the last report's view
  std::vector<std::string> drawn_;  // and the frame drawn last
  bool drawn_once_ = false;
};

}  // namespace rpcsight
