// --format csv and --format jsonl: one row per report, bucket, kind and
// name, so that the files of many hosts load into one table as they are:
//   host,report,bucket_start,bucket_end,entries,kind,name,count,
//   nullproc,...,statfs,first_entry,last_entry,partial,covered_seconds,
//   compared_count,compared_covered_seconds
// Every bucket has its 3 packets rows, 16 category rows and 2 traffic
// rows, zero or not, with empty procedure columns, then a row for each
// named counter; with --top, each table's counters are followed by a row
// of kind left_out, named for the table, whose count is the number of
// counters it left out. Every entry of a bucket is dated at or after its
// start and before its end. Without --bucket each report is one bucket,
// from its first date to one second after its last, which holds its first
// and last entries and is never partial. With --bucket, each report's
// buckets are followed by its peaks, one row a series whose peak a bucket
// gives, with that bucket's columns, and by its busiest bucket. The columns
// that came later follow the others, so that a reader that takes the
// columns by their place reads the older ones where they were.
//
// CSV follows RFC 4180: one header row, lines ended by CR LF, fields quoted
// where they must be, and a text that a spreadsheet would take for a
// formula guarded by a leading quote. JSON Lines has one object a line with the same keys,
// null where a CSV field is empty.
#pragma once

#include "export/model/peaks.h"
#include "export/write/writer.h"

namespace rpcsight {

class rows_writer : public export_writer {
 public:
  enum class form { csv, jsonl };
  rows_writer(output& out, writer_settings settings, form how)
      : export_writer(out, std::move(settings)), form_(how) {}
  void begin_document() override;
  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override;
  void report_peaks(const peak_table& peaks, const log_stats& stats) override;
  void end_report() override;
  // Streaming, a closed bucket is written at once, as part of the report
  // to come; the report itself then brings only the undated bucket and the
  // one still open.
  bool keeps_buckets() const override { return settings_.stream && settings_.buckets; }
  void bucket_closed(const bucket_info& bucket, const figures& part,
                     const log_stats& stats) override;

 private:
  // What the rows of a bucket say of it.
  struct bucket_dates {
    std::optional<wall_seconds> start, end, first_entry, last_entry;
    bool partial = false;
  };
  // The columns that every row of a bucket shares, and the figures its
  // rows are compared with, or null.
  void set_bucket(const bucket_dates& dates, std::int32_t entries, std::int64_t covered_seconds,
                  const figures* compared);
  // The rows of one bucket.
  void write_rows(const figures& part, const log_stats& stats);
  // One row; `counts` null for the kinds without procedures.
  void row(std::string_view kind, std::string_view name, std::uint64_t count,
           const counter_counts* counts, std::optional<std::uint64_t> compared);
  void jsonl_row(std::string_view kind, std::string_view name, std::uint64_t count,
                 const counter_counts* counts, std::optional<std::uint64_t> compared);
  void peak_row(std::string_view kind, std::string_view name, const peak& p);

  form form_;
  int report_ = 0;
  int reports_begun_ = 0;
  const figures* totals_ = nullptr;  // of the report being written
  const figures* compared_ = nullptr;
  // The first columns and the last, the same for every row of a bucket, in
  // the form's own text.
  std::string lead_[5];
  std::string tail_[4];
  std::string compared_covered_;
  std::string text_;
};

}  // namespace rpcsight
