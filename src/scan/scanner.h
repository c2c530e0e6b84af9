// The top level of a log: the markers that divide it into logs and entries,
// the two host lines, and the section headers handed to their readers.
// Reports are printed at every end-of-log marker, when the entry limit is
// reached, and at the end of input if the current log was not closed.
#pragma once

#include "report/output.h"
#include "scan/line_reader.h"
#include "scan/options.h"
#include "stats/log_stats.h"

namespace rpcsight {

enum class scan_end {
  end_of_input,  // the whole log was read (or a read failed: see in.error())
  entry_limit,   // a log reached the entry limit; the rest was not read
  write_failed,  // standard output failed; reading stopped
};

scan_end scan_log(line_reader& in, log_stats& stats, const options& opts, output& out);

}  // namespace rpcsight
