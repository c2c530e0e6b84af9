// The run with --follow of a file: the logs before it read to their end,
// then the followed log read as it grows, and the output kept up to date
// each time the reading has caught up with it, until something fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/output.h"
#include "export/input/follow.h"
#include "export/input/recognise.h"
#include "export/run/log_order.h"
#include "export/run/run_steps.h"
#include "export/run/screen_probe.h"
#include "export/text/messages.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"

namespace rpcsight {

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

// The followed log as the run found it when it began.
struct followed_start {
  bool exists = false;
  struct stat file {};
};

// A followed log that is there already must be one that can be followed;
// one that is not is waited for. 0 when all is well, as the checks of
// run_steps.h give.
int check_followed(const run_context& run, const std::string& followed, followed_start& start) {
  const int fd = ::open(followed.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno != ENOENT)
    return run.fail(cannot_open_message(followed, std::strerror(errno)));
  if (fd < 0) return 0;
  start.exists = ::fstat(fd, &start.file) == 0;
  char head[HEAD_SIZE];
  const ssize_t n = S_ISREG(start.file.st_mode) ? ::read(fd, head, sizeof head) : 0;
  ::close(fd);
  if (S_ISDIR(start.file.st_mode)) {
    return run.fail(cannot_open_message(followed, std::strerror(EISDIR)));
  }
  const std::string refused =
      refused_as_compressed(followed, head, n > 0 ? static_cast<std::size_t>(n) : 0);
  return refused.empty() ? 0 : run.fail(refused, 2);
}

// The output of a writer whose document is one whole text: replaced each
// time that text has changed, and first at the first catch-up.
class whole_text_output {
 public:
  whole_text_output(const std::string& path, output_file::input_check is_input)
      : path_(path), is_input_(std::move(is_input)) {}

  // Empty when all went well; otherwise the message.
  std::string write(std::string_view text) {
    if (replaced_ && text == written_) return "";
    std::string failed = replace_with_text(path_, is_input_, text);
    if (!failed.empty()) return failed;
    written_ = text;
    replaced_ = true;
    return "";
  }

 private:
  const std::string path_;
  const output_file::input_check is_input_;
  std::string written_;
  bool replaced_ = false;
};

// Why following ended, which it does only when something failed.
std::string why_following_ended(const run_context& run, const std::string& followed, output& out,
                                const export_parts& parts, const followed_log& source,
                                const log_input* input, const line_reader& in) {
  if (!out.flush()) return writing_error_message(run.options.output, std::strerror(out.error()));
  if (!parts.model->error().empty()) return parts.model->error();
  if (!source.error_message().empty()) return source.error_message();
  if (input != nullptr && !input->error_message().empty()) return input->error_message();
  return reading_error_message(followed, std::strerror(in.error()));
}

}  // namespace

int run_following(const run_context& run, log_input* input, const std::string& followed) {
  followed_start start;
  if (const int status = check_followed(run, followed, start); status != 0) return status;
  // The output is checked against the logs once, before anything is read.
  // Later, once rotated logs are gone, the file system may give their
  // inode numbers to new files, the output's among them: each replacement
  // then checks only the log the follower has open.
  const output_file::input_check is_log =
      is_one_of_the_logs(input, start.exists ? &start.file : nullptr);
  if (const int status = check_output_is_no_log(run, is_log); status != 0) return status;

  output out(STDOUT_FILENO);
  export_parts parts(
      run.options, out, {},
      run.options.format == export_format::text ? screen_of_output(STDOUT_FILENO) : nullptr);
  const followed_log* follower = nullptr;
  whole_text_output whole(run.options.output, [&](dev_t device, ino_t inode) {
    return follower != nullptr && follower->reads_file(device, inode);
  });
  // Each time the log has been read to its end: a whole text is made of
  // the report so far and replaces the last, a view is drawn again, and a
  // stream is flushed.
  comparison_note note;
  const auto caught_up = [&]() -> std::string {
    run.line.clear();
    note.check(run, *parts.model);
    if (parts.writer->redraws()) {
      if (!parts.model->caught_up(*parts.stats)) return parts.model->error();
      parts.writer->redraw();
    }
    if (!parts.writer->writes_whole_text()) {
      return out.flush() ? "" : writing_error_message("", std::strerror(out.error()));
    }
    if (!parts.model->caught_up(*parts.stats)) return parts.model->error();
    return whole.write(parts.writer->whole_text());
  };
  string_source nothing("");
  followed_log source(input != nullptr ? static_cast<byte_source&>(*input) : nothing, followed,
                      caught_up, [&](const char* head, std::size_t size) {
                        return refused_as_compressed(followed, head, size);
                      });
  follower = &source;
  // Read once: a restart shows as a new start time, which tells Prometheus
  // that the counters of the run before may have been counted afresh.
  parts.health.follower = &source.health();
  parts.health.start_time = static_cast<long long>(std::time(nullptr));
  line_reader in(source);
  parts.model->reads_from(in);
  scan_tally tally;
  if (input != nullptr) input->judge_logs_by(tally);
  parts.health.lines = &tally;
  // The followed log alone has no order to check.
  std::optional<log_order_check> order;
  if (input != nullptr) order.emplace(*parts.model, in, *input, followed, run);
  scan_events& events = order ? static_cast<scan_events&>(*order) : *parts.model;
  parts.writer->begin_document();
  scan_log(in, *parts.stats, tally, -1, events);
  return run.fail(why_following_ended(run, followed, out, parts, source, input, in));
}

}  // namespace rpcsight
