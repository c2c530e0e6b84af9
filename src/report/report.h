// The summary page, the header block every page opens with, and the three
// procedure breakdown pages. Reports only read the statistics.
#pragma once

#include "common/output.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

void print_report_header(const log_stats& stats, output& out);

// The summary page, followed by the breakdown pages when `verbose` is set.
void print_summary(const log_stats& stats, bool verbose, output& out);

void print_proc_breakdown(const log_stats& stats, output& out);

// Prints the report wherever the scanner says one is due: the summary page,
// and the breakdown pages when `verbose` is set.
class report_printer : public scan_events {
 public:
  report_printer(bool verbose, output& out) : verbose_(verbose), out_(out) {}
  bool report_due(const log_stats& stats) override {
    print_summary(stats, verbose_, out_);
    return !out_.failed();
  }

 private:
  bool verbose_;
  output& out_;
};

}  // namespace rpcsight
