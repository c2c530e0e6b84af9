// The progress line on a terminal of the test's own, with a clock that
// moves only when the test moves it.
#include "export/run/progress.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "export/text/text.h"

namespace rpcsight {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view CLEAR = "\r\x1b[K";

// A terminal of a given width whose clock moves only when the test moves it.
struct fake_terminal {
  progress_io::clock::time_point now{};
  unsigned columns = 0;
  std::string written;

  progress_io io() {
    progress_io io;
    io.terminal = true;
    io.now = [this] { return now; };
    io.write = [this](std::string_view text) { written += text; };
    io.columns = [this] { return columns; };
    return io;
  }
  // What was written since the last call.
  std::string take() { return std::exchange(written, std::string()); }
};

std::string drawn(std::string_view line) { return "\r" + std::string(line) + "\x1b[K"; }

progress_figures figures(std::uint64_t bytes, std::string_view file, std::uint64_t total = 0,
                         bool total_known = false) {
  progress_figures f;
  f.bytes_read = bytes;
  f.total = total;
  f.total_known = total_known;
  f.file = file;
  return f;
}

TEST(Progress, ShowsBytesTotalRateAndFile) {
  const struct {
    progress_figures figures;
    std::chrono::milliseconds after;
    const char* line;
  } rows[] = {
      {figures(1200000000, "rpcsight.log.3.gz", 3400000000, true), 1500ms,
       "rpcsight-export: 1.2 GB of 3.4 GB (35%), 800 MB/s, rpcsight.log.3.gz"},
      {figures(900000000, "standard input"), 5000ms,
       "rpcsight-export: 900 MB, 180 MB/s, standard input"},
      // The share is rounded down, and never past the whole: a log still
      // being written may have grown since it was measured.
      {figures(999, "a.log", 1000, true), 2000ms,
       "rpcsight-export: 999 B of 1.0 kB (99%), 499 B/s, a.log"},
      {figures(5000000, "rpcsight.log", 4000000, true), 2000ms,
       "rpcsight-export: 5.0 MB of 4.0 MB (100%), 2.5 MB/s, rpcsight.log"},
      {figures(0, "empty.log", 0, true), 2000ms,
       "rpcsight-export: 0 B of 0 B (100%), 0 B/s, empty.log"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    fake_terminal terminal;
    progress line("rpcsight-export", terminal.io());
    terminal.now += row.after;
    line.update(row.figures);
    EXPECT_EQ(terminal.take(), drawn(row.line));
  }
}

TEST(Progress, WaitsForMoreThanASecondThenRedrawsAtMostFiveTimesASecond) {
  fake_terminal terminal;
  progress line("rpcsight-export", terminal.io());
  const struct {
    std::chrono::milliseconds at;
    bool drawn;
  } updates[] = {
      {0ms, false},    {500ms, false}, {1000ms, false}, {1001ms, true}, {1100ms, false},
      {1200ms, false}, {1201ms, true}, {1300ms, false}, {3000ms, true}, {3199ms, false},
  };
  const progress_io::clock::time_point start = terminal.now;
  for (const auto& update : updates) {
    SCOPED_TRACE("at " + std::to_string(update.at.count()) + " ms");
    terminal.now = start + update.at;
    line.update(figures(1000000, "rpcsight.log"));
    const std::string written = terminal.take();
    EXPECT_EQ(!written.empty(), update.drawn) << written;
  }
}

TEST(Progress, ClearsOnlyALineItShowed) {
  fake_terminal terminal;
  {
    progress line("rpcsight-export", terminal.io());
    line.clear();
    EXPECT_EQ(terminal.take(), "");
    terminal.now += 2s;
    line.update(figures(1000, "rpcsight.log"));
    ASSERT_NE(terminal.take(), "");
    line.clear();
    EXPECT_EQ(terminal.take(), CLEAR);
    line.clear();
    EXPECT_EQ(terminal.take(), "");
    // Once cleared, the next update draws it again at once.
    terminal.now += 1ms;
    line.update(figures(2000, "rpcsight.log"));
    EXPECT_EQ(terminal.take(), drawn("rpcsight-export: 2.0 kB, 999 B/s, rpcsight.log"));
  }
  // And the end of the line's life clears what is shown.
  EXPECT_EQ(terminal.take(), CLEAR);

  { progress line("rpcsight-export", terminal.io()); }
  EXPECT_EQ(terminal.take(), "");
}

TEST(Progress, NeverShowsWithoutATerminal) {
  int looks = 0;
  std::string written;
  progress_io io;
  io.terminal = false;
  io.now = [&looks] {
    ++looks;
    return progress_io::clock::time_point{} + std::chrono::hours(looks);
  };
  io.write = [&written](std::string_view text) { written += text; };
  {
    progress line("rpcsight-export", io);
    EXPECT_FALSE(line.enabled());
    for (int i = 0; i < 10; ++i) line.update(figures(1000000, "rpcsight.log"));
    line.clear();
  }
  EXPECT_EQ(written, "");
  EXPECT_EQ(looks, 0);
}

TEST(Progress, KeepsTheLineAColumnShortOfTheTerminalGivingUpTheFileNameFromItsStart) {
  const std::string head = "rpcsight-export: 1.2 GB, 600 MB/s, ";  // 35 columns
  const struct {
    unsigned columns;
    const char* file;
    std::string line;
  } rows[] = {
      {0, "/var/log/rpcsight/archive/rpcsight.log.17.gz",
       head + "/var/log/rpcsight/archive/rpcsight.log.17.gz"},
      {54, "rpcsight.log.17.gz", head + "rpcsight.log.17.gz"},
      {53, "rpcsight.log.17.gz", head + "...ight.log.17.gz"},
      {50, "/var/log/rpcsight/archive/rpcsight.log.17.gz", head + "...t.log.17.gz"},
      // A character is never cut in two: "é" is two bytes.
      {50, "/var/log/rpcsighté.log.17.gz", head + "....log.17.gz"},
      {50, "/var/log/archive/rpcsighté.log", head + "...sighté.log"},
      // Too narrow for any of the name, and then for all of the rest.
      {39, "rpcsight.log.17.gz", head},
      {30, "rpcsight.log.17.gz", head.substr(0, 29)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    fake_terminal terminal;
    terminal.columns = row.columns;
    progress line("rpcsight-export", terminal.io());
    terminal.now += 2s;
    line.update(figures(1200000000, row.file));
    EXPECT_EQ(terminal.take(), drawn(row.line));
  }
}

// A log's name is the user's, and may hold what a terminal would take for a
// command: the line shows such bytes as \xNN, and never cuts into one.
TEST(Progress, ShowsTheControlBytesOfAFileNameEscaped) {
  const std::string head = "rpcsight-export: 1.2 GB, 600 MB/s, ";  // 35 columns
  const struct {
    unsigned columns;
    std::string file;
    std::string line;
  } rows[] = {
      {0, "a\x1b]0;owned\x07.log", head + "a\\x1B]0;owned\\x07.log"},
      {0, std::string("tab\there\r\n\x7f\0", 12), head + "tab\\x09here\\x0D\\x0A\\x7F\\x00"},
      // C1 controls, bytes outside UTF-8, and the backslash that starts
      // every escape; other UTF-8 stays as it is.
      {0,
       "\xc2\x9b"
       "2J \xff\xe9 a\\b \xc3\xa9",
       head + "\\xC2\\x9B2J \\xFF\\xE9 a\\x5Cb \xc3\xa9"},
      // "...", then the last 9 columns of the name shown, which would
      // begin inside "\x1B": the escape goes whole; with 10 it fits.
      {48, "/var/log/rpcsight/x\x1b.log.1", head + "....log.1"},
      {49, "/var/log/rpcsight/x\x1b.log.1", head + "...\\x1B.log.1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    fake_terminal terminal;
    terminal.columns = row.columns;
    progress line("rpcsight-export", terminal.io());
    terminal.now += 2s;
    line.update(figures(1200000000, row.file));
    EXPECT_EQ(terminal.take(), drawn(row.line));
  }
}

// What the master side of a pseudo-terminal has been sent.
std::string read_master(int master, std::size_t wanted) {
  std::string got;
  char buffer[256];
  while (got.size() < wanted) {
    pollfd readable{master, POLLIN, 0};
    // A bound on a hang, not a timing: the bytes were written before.
    if (::poll(&readable, 1, 10000) != 1) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(Progress, DrawsOnARealTerminalAndNotOnAPipe) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 64;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios modes{};
  ASSERT_EQ(::tcgetattr(slave, &modes), 0);
  ::cfmakeraw(&modes);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);

  progress_io io = progress_io::for_fd(slave);
  EXPECT_TRUE(io.terminal);
  EXPECT_EQ(io.columns(), 64u);
  // The terminal's own clock and writing, a clock of the test's.
  progress_io::clock::time_point now{};
  io.now = [&now] { return now; };
  {
    progress line("rpcsight-export", io);
    now += 2s;
    line.update(
        figures(1200000000, "/var/log/rpcsight/archive/rpcsight.log.17.gz", 3400000000, true));
  }
  const std::string expected =
      drawn("rpcsight-export: 1.2 GB of 3.4 GB (35%), 600 MB/s, ...log.17.gz") + std::string(CLEAR);
  EXPECT_EQ(read_master(master, expected.size()), expected);
  ::close(slave);
  ::close(master);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(progress_io::for_fd(ends[1]).terminal);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace rpcsight
