// The run without --follow: the logs read once, to their end, through the
// report's own scanner into the model, and the document written to
// standard output or to --output, which takes its place only once all went
// well.
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/output.h"
#include "export/run/log_order.h"
#include "export/run/run_steps.h"
#include "export/run/screen_probe.h"
#include "export/text/messages.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"

namespace rpcsight {

int run_once(const run_context& run, log_input& input) {
  const export_options& options = run.options;
  std::string error;
  output_file file;
  if (!options.output.empty() &&
      !file.open(options.output, is_one_of_the_logs(&input, nullptr), error)) {
    return run.fail(error);
  }
  const int fd = options.output.empty() ? STDOUT_FILENO : file.fd();
  output out(fd);
  export_parts parts(
      options, out, [&run](const std::string& line) { run.note(line); },
      options.format == export_format::text ? screen_of_output(fd) : nullptr);
  line_reader in(input);
  parts.model->reads_from(in);
  scan_tally tally;
  input.judge_logs_by(tally);
  parts.health.lines = &tally;
  // A single log has no order to check.
  log_order_check order(*parts.model, in, input, "", run);
  scan_events& events = input.log_count() > 1 ? static_cast<scan_events&>(order) : *parts.model;
  parts.writer->begin_document();
  const scan_end how = scan_log(in, *parts.stats, tally, -1, events);
  if (how == scan_end::end_of_input) parts.writer->end_document();
  comparison_note().check(run, *parts.model);
  if (!out.flush())
    return run.fail(writing_error_message(options.output, std::strerror(out.error())));
  if (!parts.model->error().empty()) return run.fail(parts.model->error());
  if (in.error() != 0) return run.fail(input.error_message());
  run.line.clear();
  if (!options.output.empty() && !file.commit(error)) return run.fail(error);
  return 0;
}

}  // namespace rpcsight
