// The export's model of a log: it follows the scanner's events, gives every
// figure to the entry it was read in, and the entry's date decides its
// bucket and whether a window keeps it. Figures read outside any entry, or
// in an entry without a readable date, go to an undated bucket, which a
// window leaves out. Over the buckets of a report every figure adds up to
// the report's total, since they are all differences of the same store.
//
// Without a window the report's own figures are the store's, exactly as
// rpcsight-report prints them; with one, they are the sum of what the
// window keeps. The seconds covered are the dated entries' (covered.h),
// whether a window keeps the entry before or not. With buckets, the peaks
// over a report's buckets follow them; with --compare, each dated bucket
// is handed on with the one the comparison's duration before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "export/model/compare.h"
#include "export/model/covered.h"
#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/model/report_sink.h"
#include "export/model/spool.h"
#include "scan/scanner.h"

namespace rpcsight {

struct model_settings {
  bucket_kind bucket = bucket_kind::log;
  // Entries dated in [since, until) count.
  std::optional<wall_seconds> since;
  std::optional<wall_seconds> until;
  // --compare: each dated bucket beside the one this many seconds before,
  // a whole number of buckets' width.
  std::optional<wall_seconds> compare;
};

class export_model : public scan_events {
 public:
  export_model(const model_settings& settings, report_sink& writer);

  // The reader of the log the scanner reads: how far it has come bounds
  // how long the named counters' counts may wait before they are added up.
  // Without one they are added up at every event.
  void reads_from(const line_reader& in) { reader_ = &in; }

  void entry_begun(const log_stats& stats, bool dated) override;
  void entry_ended(const log_stats& stats) override;
  void section_read(const log_stats& stats) override;
  void log_starting(const log_stats& stats) override;
  bool report_due(const log_stats& stats) override;

  // --follow: everything written so far has been read. Unless a report
  // has been due since the last start-of-log marker, the report that the
  // end of input would bring is written now, so that the output is what a
  // run over everything read so far gives, but for the bucket still open:
  // the log goes on, maybe into it, and so it is partial. The report
  // keeps the number of the one the end of input would bring. Reading
  // then goes on. False when the report could not be written.
  bool caught_up(const log_stats& stats);

  // Whether a report was due since the last start-of-log marker, which the
  // end of input and a catch-up then leave at that: a following run keeps
  // it with its place.
  bool reported() const { return reported_; }
  // Goes on from figures kept by an earlier run: `stats` is the store as it
  // was then, read up to an event, and `reported` what reported() was, the
  // report due then being of these figures, which it writes again.
  void resume(const log_stats& stats, bool reported);

  // Why the model stopped the run, where report_due returned false because
  // of its own temporary files; empty otherwise.
  const std::string& error() const {
    return spool_.error().empty() && archive_ ? archive_->error() : spool_.error();
  }

  // With --compare, the start of the first bucket handed on that the
  // input did not reach back far enough for; nothing while there is none.
  std::optional<wall_seconds> first_uncompared() const { return first_uncompared_; }

 private:
  // Where the figures read now belong.
  struct place {
    bool dated = false;
    wall_seconds date = 0;
  };
  // Gives what the store gained since the last event to the place it was
  // read in.
  void settle(const log_stats& stats);
  std::optional<std::uint64_t> bytes_read() const;
  bool in_window(wall_seconds date) const;
  // The bucket for figures of a dated entry, opened when it is not the
  // one open; the one open is spooled then.
  figures* bucket_for(wall_seconds date, const log_stats& stats);
  void close_bucket(const log_stats& stats);
  // The seconds the log's first dated entry covers, known at its second.
  void first_entry_covers(std::int64_t seconds);
  // Hands a bucket on to the writer, as it closes or at a report, with
  // what it is compared with.
  void hand_on(bucket_info info, const figures& part, const log_stats& stats, bool closing);
  void compare(bucket_info& info, const log_stats& stats);
  // The bucket open, judged whole or partial as the report's last.
  bucket_info last_bucket(bool still_open) const;
  void write_report(const log_stats& stats, bool still_open);

  const model_settings settings_;
  const bool windowed_;
  const bool tracking_;  // whether figures are followed between events at all
  const bool timed_;     // buckets have a width on the clock
  report_sink& writer_;
  const line_reader* reader_ = nullptr;
  log_date_reader dates_;
  stats_snapshot snapshot_;
  // Whether a counter section was read since the last event: without one,
  // only the entry count can have changed.
  bool sections_read_ = false;
  place place_;
  // An entry's serial number, the key of its bucket with --bucket entry.
  std::uint64_t entries_begun_ = 0;

  bool open_ = false;  // a dated bucket is open
  // The open bucket is the first since the last start-of-log marker.
  bool open_is_first_ = false;
  bool opened_ = false;  // a dated bucket was opened since then
  std::uint64_t open_key_ = 0;
  bucket_info open_info_;
  figures open_bucket_;
  figures undated_;
  figures window_total_;
  entry_edges window_edges_;  // of the dated entries the window keeps
  bucket_spool spool_;
  int reports_ = 0;
  // Whether a report was due since the last start-of-log marker, which
  // the end of input then leaves at that.
  bool reported_ = false;
  figures totals_;  // a report's figures, reused

  covered_time covered_;
  std::int64_t log_covered_ = 0;  // by the dated entries since the marker
  bool dated_since_start_ = false;
  bool first_kept_ = false;                  // the window keeps the log's first dated entry
  peak_table peaks_;                         // of the buckets closed since the marker
  peak_table report_peaks_;                  // and the one still open, at a report
  std::unique_ptr<bucket_archive> archive_;  // with --compare
  bucket_comparison comparison_;
  figures compared_;
  std::optional<wall_seconds> first_uncompared_;
};

}  // namespace rpcsight
