// --format json: one document, {"schema_version": 3, "reports": [...]},
// each report with its figures (and the --host name, where one is given)
// and, with --bucket, the list of its buckets of the same shape, each with
// its dates and whether it is partial (and with --compare the bucket it is
// compared with), then the peaks over them and the busiest bucket. With
// --top, each table is followed by the number of counters it left out.
// Written as the reports come, one line a report.
#pragma once

#include <vector>

#include "export/model/peaks.h"
#include "export/write/writer.h"

namespace rpcsight {

class json_writer : public export_writer {
 public:
  using export_writer::export_writer;
  void begin_document() override;
  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override;
  void report_peaks(const peak_table& peaks, const log_stats& stats) override;
  void end_report() override;
  void end_document() override;

 private:
  // The fields every report and bucket has, after an opening brace; the
  // named counters those of `slots`, or those the figures show.
  void append_figures(std::string& text, const figures& part, const log_stats& stats,
                      const std::vector<std::size_t>* slots[2] = nullptr) const;
  void append_named(std::string& text, const named_figures& table, const counter_table& names,
                    const figures& part, const std::vector<std::size_t>& slots) const;
  // With --top, `"key":N` after the table written last: the counters it
  // left out.
  void append_left_out(std::string& text, std::string_view key) const;
  // A bucket's dates and partial flag, after an opening brace.
  void append_dates(std::string& text, const bucket_info& bucket) const;
  // "compared": the earlier bucket, its counters those the bucket shows.
  void append_compared(std::string& text, const bucket_info& bucket, const figures& part,
                       const log_stats& stats);
  void append_peak(std::string& text, const peak& p) const;
  void append_named_peaks(std::string& text, const named_figures& table, const counter_table& names,
                          const peak_table& peaks, bool nfs) const;

  bool first_report_ = true;
  bool first_bucket_ = true;
  bool peaks_written_ = false;
  const figures* totals_ = nullptr;  // of the report being written
  std::vector<std::size_t> slots_[2];
  std::string text_;
};

}  // namespace rpcsight
