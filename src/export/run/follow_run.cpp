// The run with --follow: the logs before the last read to their end, then
// the last one read as it grows, and the output kept up to date each time
// the reading has caught up with it, with the state where there is one,
// until something fails or a stream ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/output.h"
#include "export/input/follow.h"
#include "export/input/recognise.h"
#include "export/run/follow_keeper.h"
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
  if (followed == "-") return 0;
  // Looked at before it is opened: a named pipe opened and closed again
  // would let its writer in, and then leave it without a reader.
  if (::stat(followed.c_str(), &start.file) != 0) {
    return errno == ENOENT ? 0 : run.fail(cannot_open_message(followed, std::strerror(errno)));
  }
  start.exists = true;
  if (S_ISDIR(start.file.st_mode)) {
    return run.fail(cannot_open_message(followed, std::strerror(EISDIR)));
  }
  if (!S_ISREG(start.file.st_mode)) return 0;
  const int fd = ::open(followed.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return run.fail(cannot_open_message(followed, std::strerror(errno)));
  char head[HEAD_SIZE];
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  const std::string refused =
      refused_as_compressed(followed, head, n > 0 ? static_cast<std::size_t>(n) : 0);
  return refused.empty() ? 0 : run.fail(refused, 2);
}

// The scanner's events, handed on to the model, with how far the reading
// had come at the last of them: there the scanner stands between lines that
// it has read whole, with nothing of a section half read, and a state can
// go on from there.
class event_places : public scan_events {
 public:
  event_places(export_model& model, const line_reader& in) : model_(model), in_(in) {}

  void entry_begun(const log_stats& stats, bool dated) override {
    model_.entry_begun(stats, dated);
    after(true);
  }
  void entry_ended(const log_stats& stats) override {
    model_.entry_ended(stats);
    after(true);
  }
  void section_read(const log_stats& stats) override {
    model_.section_read(stats);
    after(true);
  }
  void log_starting(const log_stats& stats) override {
    model_.log_starting(stats);
    after(false);
  }
  bool report_due(const log_stats& stats) override {
    const bool written = model_.report_due(stats);
    after(false);
    return written;
  }

  // Whether a state can go on from where the reading stands: just after an
  // event, and with the figures of the report written, where one was due
  // since the last start-of-log marker, still those of the store. Figures
  // read after such a report wait for the next one, and no state could
  // give that report again.
  bool at_place() const {
    return last_ == in_.bytes_handed_out() && !(model_.reported() && read_since_report_);
  }

 private:
  void after(bool read) {
    last_ = in_.bytes_handed_out();
    read_since_report_ = read && model_.reported();
  }

  export_model& model_;
  const line_reader& in_;
  std::uint64_t last_ = 0;
  bool read_since_report_ = false;
};

// What a following run holds, from its start to its end.
class following {
 public:
  following(const run_context& run, log_input* input, const std::string& followed)
      : run_(run),
        input_(input),
        followed_(followed),
        out_(STDOUT_FILENO),
        parts_(
            run.options, out_, {},
            run.options.format == export_format::text ? screen_of_output(STDOUT_FILENO) : nullptr),
        source_(input != nullptr ? static_cast<byte_source&>(*input) : nothing_, followed, hooks()),
        in_(source_),
        events_(*parts_.model, in_),
        keeper_(run,
                [this](dev_t device, ino_t inode) { return source_.reads_file(device, inode); }) {}

  int run() {
    if (!source_.start()) return run_.fail(source_.error_message());
    tell(following_message(followed_, run_.options.output, run_.options.state));
    if (!run_.options.state.empty()) {
      const int status = keeper_.begin(source_, *parts_.stats, *parts_.model);
      if (status != 0) return status;
    }
    // Read once: a restart shows as a new start time, which tells Prometheus
    // that the counters of the run before may have been counted afresh.
    parts_.health.follower = &source_.health();
    parts_.health.start_time = static_cast<long long>(std::time(nullptr));
    parts_.health.lines = &tally_;
    parts_.model->reads_from(in_);
    // The followed log alone has no order to check.
    if (input_ != nullptr) {
      input_->judge_logs_by(tally_);
      order_.emplace(events_, in_, *input_, followed_, run_);
    }
    parts_.writer->begin_document();
    scan_log(in_, *parts_.stats, tally_, -1, order_ ? static_cast<scan_events&>(*order_) : events_);
    return finish();
  }

 private:
  followed_log::hooks hooks() {
    followed_log::hooks h;
    h.caught_up = [this] { return caught_up(); };
    h.refuse = [this](const char* head, std::size_t size) {
      return refused_as_compressed(followed_, head, size);
    };
    h.tell = [this](const std::string& line) { tell(line); };
    return h;
  }

  // A view drawn in place on the terminal would be drawn over these lines,
  // and they over it: there the view alone speaks.
  void tell(const std::string& line) {
    if (view_on_terminal_) return;
    run_.line.clear();
    std::fprintf(stderr, "%s: %s\n", run_.program_name, line.c_str());
  }

  // Each time the log has been read to its end: a whole text is made of
  // the report so far and replaces the last, with the state, a view is
  // drawn again, and a stream is flushed.
  std::string caught_up() {
    run_.line.clear();
    note_.check(run_, *parts_.model);
    if (parts_.writer->redraws()) {
      if (!parts_.model->caught_up(*parts_.stats)) return parts_.model->error();
      parts_.writer->redraw();
    }
    if (!parts_.writer->writes_whole_text()) {
      return out_.flush() ? "" : writing_error_message("", std::strerror(out_.error()));
    }
    if (!parts_.model->caught_up(*parts_.stats)) return parts_.model->error();
    return keeper_.publish(source_, in_.bytes_handed_out(), events_.at_place(), *parts_.stats,
                           *parts_.model, parts_.writer->whole_text());
  }

  // The stream ended: the output is made once more, as a run without
  // --follow would make it, and the run ends with 0. Otherwise why
  // following ended, which it does only when something failed.
  int finish() {
    if (!out_.flush()) {
      return run_.fail(writing_error_message(run_.options.output, std::strerror(out_.error())));
    }
    if (!parts_.model->error().empty()) return run_.fail(parts_.model->error());
    if (!source_.error_message().empty()) return run_.fail(source_.error_message());
    if (input_ != nullptr && !input_->error_message().empty()) {
      return run_.fail(input_->error_message());
    }
    if (in_.error() != 0)
      return run_.fail(reading_error_message(followed_, std::strerror(in_.error())));
    run_.line.clear();
    if (parts_.writer->writes_whole_text()) {
      const std::string failed =
          keeper_.publish(source_, in_.bytes_handed_out(), false, *parts_.stats, *parts_.model,
                          parts_.writer->whole_text());
      return failed.empty() ? 0 : run_.fail(failed);
    }
    parts_.writer->end_document();
    if (!out_.flush()) return run_.fail(writing_error_message("", std::strerror(out_.error())));
    return 0;
  }

  const run_context& run_;
  log_input* input_;
  const std::string& followed_;
  output out_;
  export_parts parts_;
  string_source nothing_{""};
  followed_log source_;
  line_reader in_;
  event_places events_;
  follow_keeper keeper_;
  scan_tally tally_;
  std::optional<log_order_check> order_;
  comparison_note note_;
  const bool view_on_terminal_ =
      run_.options.format == export_format::text && ::isatty(STDOUT_FILENO) == 1;
};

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
  if (const int status = check_state_is_no_log(run, is_log); status != 0) return status;
  following f(run, input, followed);
  return f.run();
}

}  // namespace rpcsight
