// The steps of run_export() that its two ways share, and the two ways: a
// run reads its logs once, or follows the last one. Both end on a failure
// alike, and check the standard streams and the output against the logs
// here, before they read anything.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "export/input/log_input.h"
#include "export/run/export_run.h"
#include "export/run/options.h"
#include "export/run/output_file.h"
#include "export/run/progress.h"

namespace rpcsight {

// A run's command line and its progress line.
struct run_context {
  const char* program_name;
  const export_options& options;
  progress& line;

  // Takes the progress line away, writes `message` on standard error after
  // the program's name, and gives the exit status.
  int fail(const std::string& message, int status = 1) const;
  // Takes the progress line away and writes `message` on standard error
  // after the program's name; the run goes on.
  void note(const std::string& message) const;
};

// With --compare, the note that some buckets have nothing to compare
// with, once a run, as soon as the model knows of one.
class comparison_note {
 public:
  void check(const run_context& run, const export_model& model);

 private:
  bool written_ = false;
};

// The logs as the run reads them: a rotation family in the order it was
// written (rotation_order.h), any other logs as named. Following, the last
// log is read by the follower, which for a family is its base name, and
// standard input ("-") where no log is named.
struct run_logs {
  std::vector<std::string> read_in_turn;
  bool follows = false;
  std::string followed;
  // Standard input is among the logs read in turn, or is the only log.
  bool reads_standard_input = false;
};

run_logs logs_of(const export_options& options);

// Each check gives 0 when all is well, and otherwise the exit status after
// the message.
//
// Standard input, where the run reads it, must be open. With no log named,
// it must not be a terminal, nor, with --output, a device: the log was
// most likely forgotten, or its path taken for the output's.
int check_standard_input(const run_context& run, const run_logs& logs,
                         const standard_streams& streams);
// Standard output, where the run writes to it, must be open.
int check_standard_output(const run_context& run, const standard_streams& streams);

// Whether a file is one of the logs: of `input`, where there is one, or
// the followed log, by `followed`, where it was there when the run began.
output_file::input_check is_one_of_the_logs(const log_input* input, const struct stat* followed);

// The output, by the file PATH names now, must be none of the logs; a
// terminal or another character device may be both.
int check_output_is_no_log(const run_context& run, const output_file::input_check& is_log);

// The state of --state, where there is one, must be none of the logs, nor
// the output by another name.
int check_state_is_no_log(const run_context& run, const output_file::input_check& is_log);

// The logs read once, to their end, and the output written from them.
int run_once(const run_context& run, log_input& input);

// The logs of `input`, if any, then `followed` as it grows, until
// something fails.
int run_following(const run_context& run, log_input* input, const std::string& followed);

}  // namespace rpcsight
