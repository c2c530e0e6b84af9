#include "export/run/export_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/output.h"
#include "export/input/recognise.h"
#include "export/input/follow.h"
#include "export/input/log_input.h"
#include "export/model/model.h"
#include "export/run/output_file.h"
#include "export/run/progress.h"
#include "export/text/messages.h"
#include "export/write/json_writer.h"
#include "export/write/page/html_writer.h"
#include "export/write/prom_writer.h"
#include "export/write/rows_writer.h"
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
  settings.stream = options.follow;
  settings.host = options.host;
  settings.top = options.top;
  settings.files = options.files;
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
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: those below are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      const int error = errno;
      if (null >= 0) ::close(null);
      errno = null >= 0 ? EBADF : error;
      return false;
    }
    if (fd == STDIN_FILENO) streams.input_closed = true;
    if (fd == STDOUT_FILENO) streams.output_closed = true;
  }
  return true;
}

namespace {

// The message for a followed log whose first bytes are compressed: it is
// read as it grows, which only a plain log can be.
std::string refused_as_compressed(const std::string& path, const char* head, std::size_t size) {
  const recognised_format format =
      recognise(reinterpret_cast<const unsigned char*>(head), size, true);
  if (format.format == log_format::plain) return "";
  return cannot_follow_message(path, std::string("it is ") + format.name +
                                         " data, and only a plain log can be read as it grows");
}

}  // namespace

export_parts::export_parts(const export_options& options, output& out)
    : stats(std::make_unique<log_stats>()), writer(writer_for(options, out)) {
  model_settings settings;
  settings.bucket = page_chooses_buckets(options) ? bucket_kind::entry : options.bucket;
  settings.since = options.since;
  settings.until = options.until;
  model = std::make_unique<export_model>(settings, *writer);
}

int run_export(const char* program_name, const export_options& options,
               const standard_streams& streams) {
  auto fail = [&](progress& line, const std::string& message, int status = 1) {
    line.clear();
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return status;
  };
  // The progress line would mix with output written to the same terminal.
  progress_io io = progress_io::for_fd(STDERR_FILENO);
  if (options.output.empty() && ::isatty(STDOUT_FILENO)) io.terminal = false;
  progress line(program_name, std::move(io));

  // Following a file by its name, the last log is read by the follower;
  // standard input is read to its end, as without --follow.
  const bool follows_file = options.follow && !options.logs.empty() && options.logs.back() != "-";
  std::vector<std::string> logs = options.logs;
  std::string followed;
  if (follows_file) {
    followed = logs.back();
    logs.pop_back();
  }

  // What a closed descriptor would have said, had it been left closed.
  const std::string bad_descriptor = std::strerror(EBADF);
  const bool reads_standard_input =
      (logs.empty() && !follows_file) || std::find(logs.begin(), logs.end(), "-") != logs.end();
  if (streams.input_closed && reads_standard_input) {
    return fail(line, cannot_open_message("-", bad_descriptor));
  }
  // With --output and no log named, the log was most likely forgotten, its
  // path taken for the output's: from a terminal, or from the null device
  // of a timer's job, nothing would come but an empty export in its place.
  struct stat standard_input;
  if (options.logs.empty() && !options.output.empty() &&
      ::fstat(STDIN_FILENO, &standard_input) == 0 && S_ISCHR(standard_input.st_mode)) {
    return fail(line,
                "no log named, and standard input is a terminal or a device: name the logs, "
                "or - to read standard input",
                2);
  }
  std::optional<log_input> input;
  if (!logs.empty() || !follows_file) {
    input.emplace(logs);
    if (!input->open_all()) return fail(line, input->error_message());
    input->show_progress(line);
  }
  if (options.output.empty() && streams.output_closed) {
    return fail(line, writing_error_message("", bad_descriptor));
  }

  // A followed log that is there already must be one that can be followed;
  // one that is not is waited for.
  struct stat followed_file {};
  bool followed_exists = false;
  if (follows_file) {
    const int fd = ::open(followed.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
      return fail(line, cannot_open_message(followed, std::strerror(errno)));
    }
    if (fd >= 0) {
      followed_exists = ::fstat(fd, &followed_file) == 0;
      char head[HEAD_SIZE];
      const ssize_t n = S_ISREG(followed_file.st_mode) ? ::read(fd, head, sizeof head) : 0;
      ::close(fd);
      if (S_ISDIR(followed_file.st_mode)) {
        return fail(line, cannot_open_message(followed, std::strerror(EISDIR)));
      }
      const std::string refused =
          refused_as_compressed(followed, head, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (!refused.empty()) return fail(line, refused, 2);
    }
  }
  const output_file::input_check is_input = [&](dev_t device, ino_t inode) {
    if (input && input->reads_file(device, inode)) return true;
    return followed_exists && followed_file.st_dev == device && followed_file.st_ino == inode;
  };

  std::string error;
  if (follows_file) {
    // The output is checked against the logs once, before anything is
    // read. Later, once rotated logs are gone, the file system may give
    // their inode numbers to new files, the output's among them: each
    // replacement then checks only the log the follower has open.
    struct stat named;
    if (!options.output.empty() && ::stat(options.output.c_str(), &named) == 0 &&
        is_input(named.st_dev, named.st_ino) && !S_ISCHR(named.st_mode)) {
      return fail(line, output_is_input_message(options.output));
    }
    output out(STDOUT_FILENO);
    export_parts parts(options, out);
    string_source nothing("");
    const followed_log* follower = nullptr;
    const output_file::input_check is_followed = [&](dev_t device, ino_t inode) {
      return follower != nullptr && follower->reads_file(device, inode);
    };
    std::string written;
    bool replaced = false;
    // Each time the log has been read to its end: the metrics file is
    // replaced when its text changed, and the stream of rows is flushed.
    const auto caught_up = [&]() -> std::string {
      line.clear();
      if (!parts.writer->writes_whole_text()) {
        return out.flush() ? "" : writing_error_message("", std::strerror(out.error()));
      }
      if (!parts.model->caught_up(*parts.stats)) return parts.model->error();
      const std::string_view text = parts.writer->whole_text();
      if (replaced && text == written) return "";
      output_file file;
      std::string failed;
      if (!file.open(options.output, is_followed, failed)) return failed;
      output metrics(file.fd());
      metrics.write(text);
      if (!metrics.flush())
        return writing_error_message(options.output, std::strerror(metrics.error()));
      if (!file.commit(failed)) return failed;
      written = text;
      replaced = true;
      return "";
    };
    followed_log source(input ? static_cast<byte_source&>(*input) : nothing, followed, caught_up,
                        [&](const char* head, std::size_t size) {
                          return refused_as_compressed(followed, head, size);
                        });
    follower = &source;
    line_reader in(source);
    parts.model->reads_from(in);
    parts.writer->begin_document();
    scan_log(in, *parts.stats, -1, *parts.model);
    // Following ends only when something failed.
    if (!out.flush()) {
      return fail(line, writing_error_message(options.output, std::strerror(out.error())));
    }
    if (!parts.model->error().empty()) return fail(line, parts.model->error());
    if (!source.error_message().empty()) return fail(line, source.error_message());
    if (input && !input->error_message().empty()) return fail(line, input->error_message());
    return fail(line, reading_error_message(followed, std::strerror(in.error())));
  }

  output_file file;
  if (!options.output.empty() && !file.open(options.output, is_input, error)) {
    return fail(line, error);
  }
  output out(options.output.empty() ? STDOUT_FILENO : file.fd());
  export_parts parts(options, out);
  line_reader in(*input);
  parts.model->reads_from(in);
  parts.writer->begin_document();
  const scan_end how = scan_log(in, *parts.stats, -1, *parts.model);
  if (how == scan_end::end_of_input) parts.writer->end_document();
  if (!out.flush()) {
    return fail(line, writing_error_message(options.output, std::strerror(out.error())));
  }
  if (!parts.model->error().empty()) return fail(line, parts.model->error());
  if (in.error() != 0) return fail(line, input->error_message());
  line.clear();
  if (!options.output.empty() && !file.commit(error)) return fail(line, error);
  return 0;
}

}  // namespace rpcsight
