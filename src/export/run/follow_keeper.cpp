// The metrics file and the state beside it, replaced at each catch-up in
// that order, and the state read back when the run begins.
#include "export/run/follow_keeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "common/descriptor_io.h"
#include "export/run/follow_state.h"
#include "export/text/messages.h"

namespace rpcsight {

namespace {

// The state's text, or why there is none to read: empty `text` and `why`
// for no file at all. False, with `error`, for a file that cannot be read.
bool read_state_file(const std::string& path, std::string& text, std::string& why,
                     std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = cannot_open_message(path, std::strerror(errno));
    return false;
  }
  struct stat st;
  bool good = ::fstat(fd, &st) == 0;
  if (good && !S_ISREG(st.st_mode)) {
    why = "it is no regular file";
  } else if (good && static_cast<std::uint64_t>(st.st_size) > MAX_STATE_SIZE) {
    why = "it is longer than any state";
  } else if (good) {
    // Read to its end, but never past the longest state.
    text.resize(MAX_STATE_SIZE + 1);
    std::size_t size = 0;
    for (;;) {
      const ssize_t n = read_some(fd, text.data() + size, text.size() - size);
      if (n <= 0) {
        good = n == 0;
        break;
      }
      size += static_cast<std::size_t>(n);
      if (size == text.size()) break;
    }
    text.resize(size);
    if (size > MAX_STATE_SIZE) why = "it is longer than any state";
  }
  if (!good) error = reading_error_message(path, std::strerror(errno));
  ::close(fd);
  if (why.empty() && text.empty() && good) why = "it is empty";
  return good;
}

}  // namespace

follow_keeper::follow_keeper(const run_context& run, output_file::input_check is_input)
    : run_(run), is_input_(std::move(is_input)) {}

void follow_keeper::tell(const std::string& line) const {
  run_.line.clear();
  std::fprintf(stderr, "%s: %s\n", run_.program_name, line.c_str());
}

int follow_keeper::begin(followed_log& source, log_stats& stats, export_model& model) {
  const std::string& path = run_.options.state;
  if (source.reads_a_stream()) {
    tell(state_not_kept_message(path, run_.options.logs.back()));
    return 0;
  }
  keeping_ = true;
  std::string text, why, error;
  if (!read_state_file(path, text, why, error)) return run_.fail(error);
  if (text.empty() && why.empty()) {
    tell(state_none_message(path));
    return 0;
  }
  if (!why.empty()) {
    tell(state_ignored_message(path, why));
    return 0;
  }
  follow_state state;
  const auto restored = std::make_unique<log_stats>();
  std::uint64_t published = 0;
  why = read_state(text, state, *restored, published);
  if (why.empty() && state.logs != run_.options.logs) why = "it was kept for other logs";
  std::string found;
  if (why.empty()) why = source.resume(state.place, state.followed, state.health, found);
  if (!why.empty()) {
    tell(state_ignored_message(path, why));
    return 0;
  }
  stats = *restored;
  model.resume(stats, state.reported);
  body_ = state_body(state, stats);
  floor_ = published;
  tell(state_resumed_message(path, found, state.place.offset));
  return 0;
}

std::string follow_keeper::publish(const followed_log& source, std::uint64_t consumed,
                                   bool at_place, const log_stats& stats, const export_model& model,
                                   std::string_view text) {
  if (keeping_) {
    follow_state state;
    if (at_place && source.place_at(consumed, state.place, state.followed)) {
      state.logs = run_.options.logs;
      state.health = source.health();
      state.reported = model.reported();
      body_ = state_body(state, stats);
    }
    const std::uint64_t followed = source.followed_at(consumed);
    // Not yet as far as the metrics of the run before had come: what they
    // show stays until this run has read as much.
    if (followed < floor_) return "";
    // The state before the metrics. A crash between the two leaves a state
    // as far as the metrics or further; the run that goes on from it writes
    // no metrics before it has read as far as the state says they had come,
    // so no counter that they show falls, and none is counted twice, since
    // the figures always come from the log's bytes, read once from a place.
    if (!body_.empty()) {
      std::string sealed = sealed_state(body_, followed);
      if (sealed != state_written_) {
        std::string failed = replace_with_text(run_.options.state, is_input_, sealed);
        if (!failed.empty()) return failed;
        state_written_ = std::move(sealed);
      }
    }
  }
  if (replaced_ && text == written_) return "";
  std::string failed = replace_with_text(run_.options.output, is_input_, text);
  if (!failed.empty()) return failed;
  written_ = text;
  replaced_ = true;
  return "";
}

}  // namespace rpcsight
