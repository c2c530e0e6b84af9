// The top level of a log: the markers that divide it into logs and entries,
// the two host lines, and the section headers handed to their readers.
// Reports are due at every end-of-log marker, when the entry limit is
// reached, and at the end of input if the current log was not closed.
#pragma once

#include <cstdint>

#include "scan/cpu_builds.h"
#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight {

// The points of a run at which the statistics are complete up to a marker,
// for whoever wants more of a log than its reports. Each does nothing
// unless overridden; the scanner only calls them.
class scan_events {
 public:
  virtual ~scan_events() = default;
  // An entry-begin marker and its date section have been read; `dated`
  // tells whether the section held a date, which is then stats.end_time.
  virtual void entry_begun(const log_stats& /*stats*/, bool /*dated*/) {}
  // An end-of-entry marker has been counted.
  virtual void entry_ended(const log_stats& /*stats*/) {}
  // A total-packets, packet-counters or named-counters section has been
  // read: only these change the figures between the other events.
  virtual void section_read(const log_stats& /*stats*/) {}
  // A start-of-log marker is about to empty the statistics.
  virtual void log_starting(const log_stats& /*stats*/) {}
  // A report is due. False stops the run: the report could not be written.
  virtual bool report_due(const log_stats& /*stats*/) { return true; }
};

// What the scanner made of the lines at the top level of a log, kept beside
// the statistics: the report's output never depends on it. The export tells
// by it a file that is no monitor log from one that is.
struct scan_tally {
  // Lines of the log's grammar: markers, separators, host lines and
  // section headers. Each header stands for its section, whose lines its
  // reader takes.
  std::uint64_t recognised = 0;
  // Lines that are none of these, passed over in silence.
  std::uint64_t passed_over = 0;
  // A section's reader is reading the lines: they are the section's data.
  bool in_section = false;
};

enum class scan_end {
  end_of_input,  // the whole log was read (or a read failed: see in.error())
  entry_limit,   // a log reached the entry limit; the rest was not read
  write_failed,  // a report could not be written; reading stopped
};

// Reads the log to its end, or until a log has `entry_limit` entries when
// that is greater than 0, in the build machine_reach() answers, and counts
// its top-level lines into `tally`.
scan_end scan_log(line_reader& in, log_stats& stats, scan_tally& tally, std::int32_t entry_limit,
                  scan_events& events);

// The same in `build`, at most machine_reach(), for tests that compare the
// builds. A build the program does not hold is read as the portable one.
scan_end scan_log_built_for(cpu_build build, line_reader& in, log_stats& stats, scan_tally& tally,
                            std::int32_t entry_limit, scan_events& events);

}  // namespace rpcsight
