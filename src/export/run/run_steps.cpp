// What the one-shot run and the following run check alike before they read:
// the standard streams they use, and the output against the logs; and how
// either ends on a failure.
#include "export/run/run_steps.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/input/rotation_order.h"
#include "export/text/messages.h"

namespace rpcsight {

int run_context::fail(const std::string& message, int status) const {
  note(message);
  return status;
}

void run_context::note(const std::string& message) const {
  line.clear();
  std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
}

void comparison_note::check(const run_context& run, const export_model& model) {
  if (written_ || !model.first_uncompared()) return;
  std::string first;
  append_iso_time(first, *model.first_uncompared());
  run.note(no_comparison_message(run.options.compare_text, first));
  written_ = true;
}

run_logs logs_of(const export_options& options) {
  run_logs logs;
  logs.read_in_turn = rotation_order(options.logs);
  logs.follows = options.follow;
  if (logs.follows) {
    logs.followed = logs.read_in_turn.empty() ? "-" : logs.read_in_turn.back();
    if (!logs.read_in_turn.empty()) logs.read_in_turn.pop_back();
  }
  const std::vector<std::string>& read = logs.read_in_turn;
  logs.reads_standard_input = (read.empty() && !logs.follows) || logs.followed == "-" ||
                              std::find(read.begin(), read.end(), "-") != read.end();
  return logs;
}

int check_standard_input(const run_context& run, const run_logs& logs,
                         const standard_streams& streams) {
  // What a closed descriptor would have said, had it been left closed.
  if (streams.input_closed && logs.reads_standard_input) {
    return run.fail(cannot_open_message("-", std::strerror(EBADF)));
  }
  // From a terminal, the run would wait for lines typed in where the log
  // was forgotten, as other filters refuse to. With --output, from the
  // null device of a timer's job too, nothing would come but an empty
  // export in the output's place.
  const export_options& options = run.options;
  struct stat standard_input;
  const bool device =
      ::fstat(STDIN_FILENO, &standard_input) == 0 && S_ISCHR(standard_input.st_mode);
  if (options.logs.empty() && (::isatty(STDIN_FILENO) || (device && !options.output.empty()))) {
    return run.fail(
        "no log named, and standard input is a terminal or a device: name the logs, "
        "or - to read standard input",
        2);
  }
  return 0;
}

int check_standard_output(const run_context& run, const standard_streams& streams) {
  if (run.options.output.empty() && streams.output_closed) {
    return run.fail(writing_error_message("", std::strerror(EBADF)));
  }
  return 0;
}

output_file::input_check is_one_of_the_logs(const log_input* input, const struct stat* followed) {
  return [input, followed](dev_t device, ino_t inode) {
    if (input != nullptr && input->reads_file(device, inode)) return true;
    return followed != nullptr && followed->st_dev == device && followed->st_ino == inode;
  };
}

int check_output_is_no_log(const run_context& run, const output_file::input_check& is_log) {
  const std::string& output = run.options.output;
  struct stat named;
  if (!output.empty() && ::stat(output.c_str(), &named) == 0 &&
      is_log(named.st_dev, named.st_ino) && !S_ISCHR(named.st_mode)) {
    return run.fail(output_is_input_message(output));
  }
  return 0;
}

int check_state_is_no_log(const run_context& run, const output_file::input_check& is_log) {
  const std::string& state = run.options.state;
  struct stat named, output;
  if (state.empty() || ::stat(state.c_str(), &named) != 0) return 0;
  if (is_log(named.st_dev, named.st_ino)) return run.fail(output_is_input_message(state));
  if (::stat(run.options.output.c_str(), &output) == 0 && output.st_dev == named.st_dev &&
      output.st_ino == named.st_ino) {
    return run.fail("--state and --output name the same file", 2);
  }
  return 0;
}

}  // namespace rpcsight
