/*
 * Carries out an export in one pass: the scanner pulls lines from the logs and feeds the model,
 * which drives the writer for the chosen format, and the writer fills a buffered output. The logs
 * are opened before the output file, and that file is committed only after the scan, the flush and
 * the error checks have gone well. Each failure goes through one helper that prints a message and
 * gives status 1. Closed standard descriptors are filled beforehand, and what was found closed is
 * passed in.
 */
#include "export/export_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/output.h"
#include "export/html_writer.h"
#include "export/json_writer.h"
#include "export/log_input.h"
#include "export/model.h"
#include "export/output_file.h"
#include "export/progress.h"
#include "export/prom_writer.h"
#include "export/rows_writer.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

namespace {

// The page draws its charts over time: without buckets asked for, the model
// gives it every entry, and the page chooses the width of its points.
bool page_chooses_buckets(const export_options& options) {
  return options.format == export_format::html && options.bucket == bucket_kind::log;
}

std::unique_ptr<export_writer> writer_for(const export_options& options, output& out) {
  writer_settings settings;
  settings.host = options.host;
  settings.top = options.top;
  settings.files = options.files;
  // Stays false for a page that chooses its own buckets, although the model then works by entry.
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
    default:
      return std::make_unique<json_writer>(out, settings);
  }
}

}  // namespace

bool fill_closed_standard_descriptors(standard_streams& streams) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only EBADF means that the descriptor is closed; an open one is left as it is.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: those below are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Either the open failed, giving -1, or it landed on another number, which is closed again.
    if (null != fd) {
      const int error = errno;
      if (null >= 0) ::close(null);
      // close() may change errno, so it is set afterwards: the open's own error, or EBADF where
      // the open worked but took the wrong number.
      errno = null >= 0 ? EBADF : error;
      return false;
    }
    if (fd == STDIN_FILENO) streams.input_closed = true;
    if (fd == STDOUT_FILENO) streams.output_closed = true;
  }
  return true;
}

int run_export(const char* program_name, const export_options& options,
               const standard_streams& streams) {
  auto fail = [&](progress& line, const std::string& message) {
    // The progress line is cleared first so that the message does not run into it.
    line.clear();
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return 1;
  };
  // The progress line would mix with output written to the same terminal.
  progress_io io = progress_io::for_fd(STDERR_FILENO);
  if (options.output.empty() && ::isatty(STDOUT_FILENO)) io.terminal = false;
  progress line(program_name, std::move(io));

  // What a closed descriptor would have said, had it been left closed.
  const std::string bad_descriptor = std::strerror(EBADF);
  // No log named means standard input, and so does a "-" anywhere in the list.
  const bool reads_standard_input =
      options.logs.empty() ||
      std::find(options.logs.begin(), options.logs.end(), "-") != options.logs.end();
  // Descriptor 0 is /dev/null by now and would read as an empty log, so the flag has to be asked.
  if (streams.input_closed && reads_standard_input) {
    return fail(line, "cannot open standard input: " + bad_descriptor);
  }
  log_input input(options.logs);
  if (!input.open_all()) return fail(line, input.error_message());
  input.show_progress(line);
  if (options.output.empty() && streams.output_closed) {
    return fail(line, "error writing standard output: " + bad_descriptor);
  }

  output_file file;
  std::string error;
  // Compares device and inode rather than paths, so that a log is recognised under another name or
  // through a link.
  const auto is_input = [&input](dev_t device, ino_t inode) {
    return input.reads_file(device, inode);
  };
  if (!options.output.empty() && !file.open(options.output, is_input, error)) {
    return fail(line, error);
  }
  const std::string target =
      options.output.empty() ? "standard output" : "\"" + options.output + "\"";

  auto stats = std::make_unique<log_stats>();
  // Uses the file's descriptor without owning it, so `file` is declared earlier and outlives it.
  output out(options.output.empty() ? STDOUT_FILENO : file.fd());
  const std::unique_ptr<export_writer> writer = writer_for(options, out);
  model_settings settings;
  settings.bucket = page_chooses_buckets(options) ? bucket_kind::entry : options.bucket;
  settings.since = options.since;
  settings.until = options.until;
  export_model model(settings, *writer);

  line_reader in(input);
  writer->begin_document();
  const scan_end how = scan_log(in, *stats, -1, model);
  // The document is closed only when the scan reached the end of the input; after any other end it
  // stays unfinished.
  if (how == scan_end::end_of_input) writer->end_document();
  // Flushed before the commit, since the last bytes may still be in the buffer. A failed write is
  // reported ahead of a model or read error, and only one message is printed.
  if (!out.flush()) {
    return fail(line, "error writing " + target + ": " + std::strerror(out.error()));
  }
  if (!model.error().empty()) return fail(line, model.error());
  if (in.error() != 0) return fail(line, input.error_message());
  line.clear();
  // Comes last: every failure above returns without committing the file.
  if (!options.output.empty() && !file.commit(error)) return fail(line, error);
  return 0;
}

}  // namespace rpcsight
