// The parts of a run made from its options, and the run itself up to the
// point where it reads its logs once or follows the last.
#include "export/run/export_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "common/output.h"
#include "export/input/log_input.h"
#include "export/model/model.h"
#include "export/run/progress.h"
#include "export/run/run_steps.h"
#include "export/write/json_writer.h"
#include "export/write/page/html_writer.h"
#include "export/write/prom_writer.h"
#include "export/write/rows_writer.h"
#include "export/write/text_view/text_writer.h"
#include "stats/log_stats.h"

namespace rpcsight {

namespace {

// The page draws its charts over time, and the view its rows: without
// buckets asked for, the model gives them every entry, and they choose the
// width of their points.
bool page_chooses_buckets(const export_options& options) {
  // True for html with bucket log, false for html with 1h and for json with any bucket. The writer
  // and the model are both set up from this answer, so they agree on who chooses the width.
  return (options.format == export_format::html || options.format == export_format::text) &&
         options.bucket == bucket_kind::log;
}

std::unique_ptr<export_writer> writer_for(const export_options& options, output& out,
                                          std::function<void(const std::string&)> notice,
                                          std::function<text_screen()> screen) {
  writer_settings settings;
  settings.notice = std::move(notice);
  settings.stream = options.follow;
  settings.host = options.host;
  settings.top = options.top;
  settings.files = options.files;
  settings.file_patterns = options.file_patterns;
  // Follows the bucket asked for, not the one the model gets: a page without --bucket has false
  // here although its model works by entry.
  settings.buckets = options.bucket != bucket_kind::log;
  switch (options.format) {
    case export_format::jsonl:
      return std::make_unique<rows_writer>(out, settings, rows_writer::form::jsonl);
    case export_format::csv:
      return std::make_unique<rows_writer>(out, settings, rows_writer::form::csv);
    case export_format::prom:
      return std::make_unique<prom_writer>(out, settings);
    case export_format::html:
      return std::make_unique<html_writer>(out, settings, options.bucket,
                                           !page_chooses_buckets(options));
    case export_format::text:
      // Calling an empty std::function throws, so a caller that passes no screen gets one that
      // answers with a default text_screen.
      if (!screen) screen = [] { return text_screen{}; };
      return std::make_unique<text_writer>(out, settings, options.bucket,
                                           !page_chooses_buckets(options), std::move(screen));
    default:
      return std::make_unique<json_writer>(out, settings);
  }
}

}  // namespace

// Puts /dev/null on each of descriptors 0 to 2 that is closed. Otherwise the next file opened
// would take the free number, and a log or temporary file opened as 1 would receive whatever is
// written to standard output. So it has to run before other files are opened.
bool fill_closed_standard_descriptors(standard_streams& streams) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: those below are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Either the open failed, or it gave another number. The cause is saved before close, which
    // may change errno, and the caller finds it in errno: EBADF for a wrong number, else the
    // open's own error.
    if (null != fd) {
      const int error = errno;
      if (null >= 0) ::close(null);
      errno = null >= 0 ? EBADF : error;
      return false;
    }
    // Noted because the descriptor now looks open, and later checks could not tell this /dev/null
    // from one the user gave.
    if (fd == STDIN_FILENO) streams.input_closed = true;
    if (fd == STDOUT_FILENO) streams.output_closed = true;
  }
  return true;
}

// The model is handed a reference to the writer, so the writer is made in the initializer list and
// the model only in the body.
export_parts::export_parts(const export_options& options, output& out,
                           std::function<void(const std::string& line)> notice,
                           std::function<text_screen()> screen)
    : stats(std::make_unique<log_stats>()),
      writer(writer_for(options, out, std::move(notice), std::move(screen))) {
  model_settings settings;
  // html with bucket log makes the model work by entry; html with 1h keeps the hour, and json with
  // log keeps the log.
  settings.bucket = page_chooses_buckets(options) ? bucket_kind::entry : options.bucket;
  settings.since = options.since;
  settings.until = options.until;
  settings.compare = options.compare;
  model = std::make_unique<export_model>(settings, *writer);
  writer->reports_health(health);
}

int run_export(const char* program_name, const export_options& options,
               const standard_streams& streams) {
  // The progress line would mix with output written to the same terminal.
  progress_io io = progress_io::for_fd(STDERR_FILENO);
  // With --output, standard output is not where the export goes, so the line may stay even if that
  // is a terminal.
  if (options.output.empty() && ::isatty(STDOUT_FILENO)) io.terminal = false;
  progress line(program_name, std::move(io));
  const run_context run{program_name, options, line};

  const run_logs logs = logs_of(options);
  if (const int status = check_standard_input(run, logs, streams); status != 0) return status;
  // Left empty only when a log is followed and none is to be read in turn before it; run_following
  // then gets a null pointer. Without following it is set even for an empty list, which is what
  // makes *input valid for run_once.
  std::optional<log_input> input;
  if (!logs.read_in_turn.empty() || !logs.follows) {
    input.emplace(logs.read_in_turn);
    // All are opened before any is read, so a log that cannot be opened ends the run before the
    // output is looked at.
    if (!input->open_all()) return run.fail(input->error_message());
    input->show_progress(line);
  }
  if (const int status = check_standard_output(run, streams); status != 0) return status;
  if (!logs.follows) return run_once(run, *input);
  return run_following(run, input ? &*input : nullptr, logs.followed);
}

}  // namespace rpcsight
