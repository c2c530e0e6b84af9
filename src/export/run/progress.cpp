// The progress line: when it is drawn, what it says, and how a long log's
// name is cut to the terminal's width.
#include "export/run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/descriptor_io.h"
#include "export/text/numbers.h"
#include "export/text/text.h"

namespace rpcsight {

namespace {

constexpr auto QUIET_START = std::chrono::seconds(1);
// About five redraws a second: enough to look alive, few enough that the
// terminal's work never shows in the run's time.
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(200);
// Back to the line's start, and away with whatever a longer line before left.
constexpr std::string_view LINE_START = "\r";
constexpr std::string_view CLEAR_REST = "\x1b[K";
constexpr std::string_view ELLIPSIS = "...";

// The last `room` bytes of a name as shown, or fewer so as not to start
// inside a UTF-8 character or an escape: every backslash of it starts an
// escape of four characters.
std::string_view tail_of(std::string_view shown, std::size_t room) {
  std::size_t cut = shown.size() - room;
  for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
    if (shown[cut - back] == '\\') {
      cut = std::min(shown.size(), cut - back + 4);
      break;
    }
  }
  std::string_view tail = shown.substr(cut);
  while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xc0) == 0x80) {
    tail.remove_prefix(1);
  }
  return tail;
}

}  // namespace

progress_io progress_io::for_fd(int fd) {
  progress_io io;
  io.terminal = ::isatty(fd) == 1;
  io.now = [] { return clock::now(); };
  // A line that cannot be shown is no reason to stop the run.
  io.write = [fd](std::string_view text) { write_all(fd, text.data(), text.size()); };
  // Asked at every redraw, so that a terminal made narrower is followed.
  io.columns = [fd]() -> unsigned {
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  };
  return io;
}

progress::progress(std::string_view program_name, progress_io io)
    : program_name_(program_name), io_(std::move(io)) {
  if (io_.terminal) start_ = io_.now();
}

progress::~progress() { clear(); }

void progress::update(const progress_figures& figures) {
  if (!io_.terminal) return;
  const auto now = io_.now();
  if (now - start_ <= QUIET_START) return;
  if (shown_ && now - drawn_ < REDRAW_EVERY) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text(LINE_START);
  text += line_for(figures, seconds);
  text += CLEAR_REST;
  io_.write(text);
  drawn_ = now;
  shown_ = true;
}

void progress::clear() {
  if (!shown_) return;
  std::string text(LINE_START);
  text += CLEAR_REST;
  io_.write(text);
  shown_ = false;
}

// "NAME: 1.2 GB of 3.4 GB (35%), 180 MB/s, FILE", or without " of ..." when
// the total is not known. A line as wide as the terminal would wrap, and the
// carriage return would then go back to its second row only, so the line
// is kept a column short of the width: the file's name gives way first,
// keeping its end, which tells rotated logs apart.
std::string progress::line_for(const progress_figures& figures, double seconds) const {
  std::string text = program_name_ + ": " + format_size(figures.bytes_read);
  if (figures.total_known) {
    const unsigned percent = figures.bytes_read >= figures.total
                                 ? 100
                                 : static_cast<unsigned>(static_cast<double>(figures.bytes_read) *
                                                         100 / static_cast<double>(figures.total));
    text += " of " + format_size(figures.total) + " (" + std::to_string(percent) + "%)";
  }
  const double rate = static_cast<double>(figures.bytes_read) / seconds;
  text += ", " + format_size(static_cast<std::uint64_t>(rate)) + "/s, ";

  const std::string file = shown_file_name(figures.file);
  const unsigned columns = io_.columns ? io_.columns() : 0;
  if (columns == 0) return text += file;
  const std::size_t width = columns - 1;
  if (text.size() + file.size() <= width) return text += file;
  if (text.size() + ELLIPSIS.size() < width) {
    text += ELLIPSIS;
    return text += tail_of(file, width - text.size());
  }
  text.resize(std::min(text.size(), width));
  return text;
}

}  // namespace rpcsight
