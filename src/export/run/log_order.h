// The check that the logs were named in the order they were written: where
// an entry's date goes back past the date of the entry before it, in
// another log, a warning names both logs, and the run goes on.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include "export/input/log_input.h"
#include "export/run/run_steps.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"

namespace rpcsight {

// Passes every event of the scanner on to `next`, and checks each dated
// entry against the one before it. The model knows an entry's date; the
// reader, where its lines end in the stream; the input, which log a place
// in the stream came from: the byte before the end of an entry's date
// section is the entry's. Once per pair of logs.
class log_order_check : public scan_events {
 public:
  // `followed` is the log read after those of `input`, if any.
  log_order_check(scan_events& next, const line_reader& in, const log_input& input,
                  std::string followed, const run_context& run)
      : next_(next), in_(in), input_(input), followed_(std::move(followed)), run_(run) {}

  void entry_begun(const log_stats& stats, bool dated) override;
  void entry_ended(const log_stats& stats) override { next_.entry_ended(stats); }
  void section_read(const log_stats& stats) override { next_.section_read(stats); }
  void log_starting(const log_stats& stats) override { next_.log_starting(stats); }
  bool report_due(const log_stats& stats) override { return next_.report_due(stats); }

 private:
  const std::string& path_of(std::size_t log) const;

  scan_events& next_;
  const line_reader& in_;
  const log_input& input_;
  const std::string followed_;
  const run_context& run_;
  // The last dated entry: its date as the log wrote it, and its log.
  bool dated_before_ = false;
  std::string last_date_;
  std::size_t last_log_ = 0;
  std::set<std::pair<std::size_t, std::size_t>> warned_;
};

}  // namespace rpcsight
