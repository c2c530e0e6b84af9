// The export's formats. Each writer receives the reports from the model as
// they come due, with their figures and buckets, and turns them into its
// format's text on the run's output.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output.h"
#include "export/input/follow.h"
#include "export/model/figures.h"
#include "export/model/report_sink.h"
#include "scan/scanner.h"

namespace rpcsight {

// What the writers are asked for on the command line.
struct writer_settings {
  std::string host;                // empty when not given
  std::optional<std::size_t> top;  // keep this many named counters a table
  bool files = false;              // Prometheus: the file counters too
  // Prometheus: only the file counters whose names match one of these
  // shell patterns, when there are any.
  std::vector<std::string> file_patterns;
  bool buckets = false;  // buckets follow every report
  // --follow with csv or jsonl: each bucket's rows are written, and
  // flushed, as soon as the bucket closes, instead of at its report.
  bool stream = false;
  // Where a writer tells the user, a line at a time, what its output does
  // otherwise than asked: the page whose points are wider than the buckets
  // asked for. Nothing is told without it.
  std::function<void(const std::string& line)> notice;
};

// The run's own figures, beside the log's: what tells whether the feed is
// healthy. The run keeps them up to date; a writer reads them when it
// writes.
struct run_health {
  // The scanner's count of the lines it met, over the whole input: those
  // passed over do not belong to the log's grammar.
  const scan_tally* lines = nullptr;
  // With --follow alone: the follower's figures, and when it started, in
  // seconds since the epoch.
  const follow_health* follower = nullptr;
  long long start_time = 0;
  // Errors that the follower met and went on after.
  std::uint64_t errors = 0;
};

class export_writer : public report_sink {
 public:
  explicit export_writer(output& out, writer_settings settings)
      : out_(out), settings_(std::move(settings)) {}

  virtual void begin_document() {}
  virtual void end_document() {}

  // What a following run does each time it has read all of its log: with
  // a whole text (prom), it makes the report so far and writes that text
  // anew in place of the last; with a stream (csv, jsonl), it flushes what
  // was written.
  virtual bool writes_whole_text() const { return false; }
  // The whole text as the last report made it, with the run's figures as
  // they are now, as end_document() would write it; nothing for a stream.
  // Valid until the next call.
  virtual std::string_view whole_text() { return {}; }
  // What a following run does instead, for a view that is drawn again as
  // the log grows (text): each time it has read all of its log, it makes
  // the report so far and has the writer draw it, where it changed, on
  // the output.
  virtual bool redraws() const { return false; }
  virtual void redraw() {}
  // Where the run keeps its own figures, for the formats that write them.
  virtual void reports_health(const run_health& /*health*/) {}

  // Whether writing the output has failed.
  bool failed() const override { return out_.failed(); }

 protected:
  // The slots of a table to write: select_slots() with the `top` of the
  // settings, ranked highest first with it. Valid until the next call: the
  // list is kept for the next table, so that writing a bucket takes no
  // memory. With `keep`, only the slots it keeps are shown.
  const std::vector<std::size_t>& shown_slots(
      const named_figures& table, const std::function<bool(std::size_t)>& keep = {}) const;
  // How many named counters the last shown_slots() left out, for the
  // formats to say so: 0 without --top.
  std::size_t left_out() const { return left_out_; }

  output& out_;
  const writer_settings settings_;

 private:
  mutable std::vector<std::size_t> shown_;
  mutable std::size_t left_out_ = 0;
};

}  // namespace rpcsight
