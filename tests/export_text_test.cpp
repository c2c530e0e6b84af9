// rpcsight-export --format text, run for real under a pseudo-terminal of
// the test's own and through a pipe, at 40 and 200 columns, in a UTF-8 and
// the C locale, with and without NO_COLOR: no line is wider than the
// screen, block characters and escape sequences appear only where they
// may, and the figures shown are those of --format json for the same log.
// Followed, the view is drawn again in place on a terminal, and appended
// as frames to a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;

// An entry `seconds` after 2026-12-18 12:00:00, with `network` packets on
// the network, half of them to the host.
std::string entry_at(long seconds, long network, int n) {
  const long clock = 12L * 3600 + seconds;
  char date[64];
  std::snprintf(date, sizeof date, "Date: Fri Dec %02ld %02ld:%02ld:%02ld 2026\n",
                18 + clock / 86400, clock % 86400 / 3600, clock % 3600 / 60, clock % 60);
  return std::string("# begin\n#\n") + date +
         "#\n# total packets  x\n#\nInterval Packets: " + std::to_string(network) + " " +
         std::to_string(network / 2) + " " + std::to_string(n % 3) +
         "\n#\n# packet counters  x\n#\nNFS Read: " + std::to_string(network / 10) +
         " 0% 0\nNFS Write: " + std::to_string(network / 20) +
         " 0% 0\nTCP Packets: " + std::to_string(network / 4) +
         " 0% 0\n#\n# nfs counters  x\n#\n/export/home: " + std::to_string(network / 12) +
         " 1% 1 (1/2)\n/export/b: 7 1% 7 (4/5)\n#\n" + "# file counters  x\n#\n/export/home/f" +
         std::to_string(n % 3) + ": 5 (5)\n#\n# end\n";
}

const std::string HEADER = "# startlog\n#    Packets from: fileserver\n#    Packets to:   client\n";

// `entries` entries `apart` seconds apart, their traffic rising and
// falling over the hours.
std::string view_log(int entries, long apart) {
  std::string log = HEADER;
  for (int n = 0; n < entries; ++n) {
    const long at = n * apart;
    log += entry_at(at, 2000 + (at / 3600 % 12) * 300 + n % 7 * 10L, n);
  }
  return log;
}

// How the view is run: on a terminal of `columns` (its size told by the
// terminal) or into a pipe (COLUMNS telling it), in which locale, and
// whether NO_COLOR is set.
struct screen_case {
  bool terminal;
  std::size_t columns;
  bool utf8;
  bool no_color;
  unsigned short rows = 200;  // of a terminal

  std::string name() const {
    return std::string(terminal ? "terminal" : "pipe") + " of " + std::to_string(columns) +
           " columns, " + (utf8 ? "C.UTF-8" : "C") + (no_color ? ", NO_COLOR" : "");
  }
};

// The export's environment for a case: nothing of the test's own.
std::vector<std::string> environment_of(const screen_case& c) {
  std::vector<std::string> env = {std::string("LC_ALL=") + (c.utf8 ? "C.UTF-8" : "C")};
  if (c.no_color) env.emplace_back("NO_COLOR=1");
  if (!c.terminal) env.push_back("COLUMNS=" + std::to_string(c.columns));
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  list.reserve(words.size() + 1);
  for (std::string& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

// The export run as a case says, in the background, and what it writes,
// read as it comes. A terminal's line ends, CR LF, are read as LF.
class view_process {
 public:
  view_process(const screen_case& c, const std::vector<std::string>& words) {
    std::vector<std::string> argv = {export_program_path()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> env = environment_of(c);
    int ends[2] = {-1, -1};
    if (c.terminal) {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(c.columns);
      size.ws_row = c.rows;
      pid_ = ::forkpty(&from_, nullptr, nullptr, &size);
    } else {
      if (::pipe(ends) != 0) return;
      pid_ = ::fork();
      from_ = ends[0];
    }
    if (pid_ == 0) {
      if (!c.terminal) {
        ::dup2(ends[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
      }
      std::vector<char*> args = pointers(argv);
      std::vector<char*> envp = pointers(env);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (!c.terminal) ::close(ends[1]);
    ::fcntl(from_, F_SETFL, O_NONBLOCK);
  }
  ~view_process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }
  view_process(const view_process&) = delete;
  view_process& operator=(const view_process&) = delete;

  // Reads until `done` holds for what was read, or the output ends, for
  // ten seconds at most; whether `done` held.
  bool read_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(text_)) {
      if (ended_ || std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{from_, POLLIN, 0};
      ::poll(&p, 1, 50);
      char buffer[4096];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] == '\n' && !text_.empty() && text_.back() == '\r') text_.pop_back();
          text_ += buffer[i];
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ended_ = true;  // a terminal's other end reads EIO once all have closed it
      }
    }
    return true;
  }
  // Everything, once the export has ended.
  std::string all() {
    read_until([](const std::string&) { return false; });
    return text_;
  }
  const std::string& text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  bool ended_ = false;
  std::string text_;
};

// The text without its escape sequences (ESC [ ... letter).
std::string without_escapes(const std::string& text) {
  static const std::regex SEQUENCE("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(text, SEQUENCE, "");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The columns of a line of the view: a character each.
std::size_t columns_of(const std::string& line) {
  std::size_t columns = 0;
  for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

long long number_of(std::string text) {
  std::erase(text, ',');
  return std::stoll(text);
}

// A view's table by its title: each row's name and its numbers, in order,
// a row in two lines read as one.
std::vector<std::pair<std::string, std::vector<std::string>>> table_of(
    const std::vector<std::string>& lines, const std::string& title) {
  static const std::regex GAP(" {2,}");
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind(title, 0) != 0) ++at;
  if (at < lines.size() && lines[at] == title) ++at;  // the headings on a line of their own
  for (++at; at < lines.size() && !lines[at].empty(); ++at) {
    std::vector<std::string> parts(
        std::sregex_token_iterator(lines[at].begin(), lines[at].end(), GAP, -1), {});
    if (lines[at].starts_with("  ") && !rows.empty()) {
      rows.back().second.assign(parts.begin() + 1, parts.end());
    } else {
      rows.emplace_back(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end()));
    }
  }
  return rows;
}

// The header's text, its lines joined.
std::string header_of(const std::vector<std::string>& lines) {
  std::string header;
  for (const std::string& line : lines) {
    if (line.empty()) break;
    header += " " + line.substr(line.find_first_not_of(' '));
  }
  return header;
}

double rate(long long count, long long seconds) {
  return static_cast<double>(count) / static_cast<double>(seconds);
}

void expect_near_rate(std::string shown, double rate) {
  std::erase(shown, ',');
  EXPECT_NEAR(std::stod(shown), rate, std::fabs(rate) * 5e-3 + 1e-9) << shown;
}

// A name as a table shows it: whole, or its end after an ellipsis.
bool shows_name(const std::string& shown, const std::string& name, bool utf8) {
  const std::string mark = utf8 ? "\xE2\x80\xA6" : "~";
  if (shown.starts_with(mark)) return name.ends_with(shown.substr(mark.size()));
  return shown == name;
}

// The counters of a JSON table ranked as the view ranks them.
std::vector<json> ranked(const json& table) {
  std::vector<json> rows(table.begin(), table.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const json& a, const json& b) { return a["count"] > b["count"]; });
  return rows;
}

void expect_row(const std::pair<std::string, std::vector<std::string>>& row, const json& figure,
                long long covered, bool share) {
  SCOPED_TRACE(row.first);
  ASSERT_EQ(row.second.size(), share ? 3u : 2u);
  const long long count =
      figure.is_object() ? figure["count"].get<long long>() : figure.get<long long>();
  EXPECT_EQ(number_of(row.second[0]), count);
  expect_near_rate(row.second[1], rate(count, covered));
  if (share) {
    EXPECT_NEAR(std::stod(row.second[2]), figure["share"].get<double>(), 0.0501);
  }
}

// The figures of the view's first report against the JSON's.
void expect_figures_of(const std::string& view, const json& report, bool utf8) {
  const std::vector<std::string> lines = lines_of(view);
  const long long covered = report["covered_seconds"];
  const std::string header = header_of(lines);
  static const std::regex FACTS(R"(([\d,]+) entries, ([\d,]+) seconds covered)");
  std::smatch facts;
  ASSERT_TRUE(std::regex_search(header, facts, FACTS)) << header;
  EXPECT_EQ(number_of(facts[1]), report["entries"].get<long long>());
  EXPECT_EQ(number_of(facts[2]), covered);
  std::string start = report["busiest_bucket"]["start"];
  start[10] = ' ';
  EXPECT_NE(header.find("Busiest bucket: " + start + " to"), std::string::npos) << header;
  const auto packets = table_of(lines, "Packets");
  ASSERT_EQ(packets.size(), 5u);
  const char* keys[] = {"network", "to_host", "dropped"};
  for (int i = 0; i < 3; ++i) expect_row(packets[i], report["packets"][keys[i]], covered, false);
  expect_row(packets[3], report["traffic"]["rpc"], covered, true);
  expect_row(packets[4], report["traffic"]["nfs"], covered, true);
  for (const char* table : {"nfs_counters", "file_counters"}) {
    const auto rows =
        table_of(lines, std::string(table) == "nfs_counters" ? "NFS counters" : "File counters");
    const std::vector<json> counters = ranked(report[table]);
    ASSERT_EQ(rows.size(), counters.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(shows_name(rows[i].first, counters[i]["name"], utf8)) << rows[i].first;
      expect_row(rows[i], counters[i], covered, true);
    }
  }
  // The peaks of the packets and traffic rows: the rate, and a time that
  // is the end of the peak's start.
  static const std::regex INFO(R"((\S+) ((?:\d{4}-)?(?:\d\d-\d\d )?\d\d:\d\d(?::\d\d)?)$)");
  const json& peaks = report["peaks"];
  const json series[] = {peaks["packets"]["network"], peaks["packets"]["to_host"],
                         peaks["packets"]["dropped"], peaks["traffic"]["rpc"],
                         peaks["traffic"]["nfs"]};
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].starts_with("Over time,")) ++at;
  std::size_t found = 0;
  for (const char* label : {"network ", "to host ", "dropped ", "RPC traffic ", "NFS traffic "}) {
    while (at < lines.size() && !lines[at].starts_with(label)) ++at;
    ASSERT_LT(at, lines.size()) << label;
    std::smatch info;
    ASSERT_TRUE(std::regex_search(lines[at], info, INFO)) << lines[at];
    const json& peak = series[found++];
    expect_near_rate(info[1], peak["rate"].get<double>());
    std::string peak_start = peak["start"];
    peak_start[10] = ' ';
    EXPECT_NE(peak_start.find(info[2].str()), std::string::npos) << lines[at];
  }
}

TEST(ExportText, FitsEachScreenShowsOnlyWhatItTakesAndTheFiguresOfJson) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, view_log(2160, 40) + "# endlog\n");
  const json document = json::parse(run_export({"--bucket", "1h", log}).out);
  const json& report = document["reports"][0];
  for (const bool terminal : {true, false}) {
    for (const std::size_t columns : {40u, 200u}) {
      for (const bool utf8 : {true, false}) {
        for (const bool no_color : {false, true}) {
          const screen_case c{terminal, columns, utf8, no_color};
          SCOPED_TRACE(c.name());
          view_process run(c, {"--format", "text", "--bucket", "1h", log});
          const std::string text = run.all();
          ASSERT_NE(text.find("Report 1: fileserver"), std::string::npos) << text;
          const std::string shown = without_escapes(text);
          for (const std::string& line : lines_of(shown)) {
            EXPECT_LE(columns_of(line), columns) << line;
          }
          const bool blocks = shown.find("\xE2\x96\x88") != std::string::npos;
          EXPECT_EQ(blocks, utf8);
          if (!utf8) {
            EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return c < 0; }), 0);
          }
          EXPECT_EQ(text.find('\x1b') != std::string::npos, terminal && !no_color);
          EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                  [](char c) { return c >= 0 && c < 0x20 && c != '\n'; }),
                    0);
          expect_figures_of(shown, report, utf8);
        }
      }
    }
  }
}

// Without --bucket the view takes the finest of the page's widths whose
// cells fit beside the labels and the peaks: a day of entries 40 seconds
// apart, beside labels of 15 columns and peaks of 23, takes 10-minute
// cells at 200 columns (144 of the 161 there is room for; 5 minutes would
// take 288) and 5-minute ones at 330 (room for 291); at 40 a row takes two
// lines, and its 38 columns take hours.
TEST(ExportText, WithoutABucketTheCellsAreTheFinestWidthThatFits) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, view_log(2160, 40) + "# endlog\n");
  const struct {
    std::size_t columns;
    const char* heading;
    std::size_t cells;
  } rows[] = {
      {200, "Over time, 10 minutes a cell, 12-18 12:00 to 12-19 11:50", 144},
      {40, "Over time, 1 hour a cell, 12-18 12:00 to", 24},
      {330, "Over time, 5 minutes a cell, 12-18 12:00 to 12-19 11:55", 288},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.columns);
    view_process run({false, row.columns, true, true}, {"--format", "text", log});
    const std::vector<std::string> lines = lines_of(run.all());
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].starts_with("Over time,")) ++at;
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at], row.heading);
    // The network's row: its sparkline, on its line or the next.
    while (at < lines.size() && !lines[at].starts_with("network ")) ++at;
    ASSERT_LT(at + 1, lines.size());
    const std::string& spark =
        lines[at].find("\xE2\x96") != std::string::npos ? lines[at] : lines[at + 1];
    std::size_t cells = 0;
    for (std::size_t i = spark.find("\xE2\x96"); i != std::string::npos;
         i = spark.find("\xE2\x96", i + 3)) {
      ++cells;
    }
    EXPECT_EQ(cells, row.cells) << spark;
  }
}

// With --compare each row says how the rate of the buckets that have a
// comparison changed against the buckets a duration before: the second
// day's traffic is twice the first's, hour by hour.
TEST(ExportText, WithCompareEachRowGivesItsChangeInPerCent) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  std::string text = HEADER;
  for (int n = 0; n < 2 * 24 * 6; ++n) {
    text += entry_at(n * 600L, n < 24 * 6 ? 1000 : 2000, n);
  }
  write_file(log, text + "# endlog\n");
  const struct {
    const char* compare;
    const char* network;
  } rows[] = {{"1d", "+100.0%"}, {"1w", "n/a"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.compare);
    view_process run({false, 120, true, true},
                     {"--format", "text", "--bucket", "1h", "--compare", row.compare, log});
    const std::vector<std::string> lines = lines_of(run.all());
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].starts_with("Over time,")) ++at;
    ASSERT_LT(at + 1, lines.size());
    EXPECT_TRUE(lines[at + 1].ends_with("vs " + std::string(row.compare))) << lines[at + 1];
    while (at < lines.size() && !lines[at].starts_with("network ")) ++at;
    ASSERT_LT(at, lines.size());
    EXPECT_TRUE(lines[at].ends_with(" " + std::string(row.network))) << lines[at];
  }
}

void append_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The frames a followed view wrote to a pipe, apart at its separator
// lines.
std::vector<std::string> frames_of(const std::string& text, std::size_t columns) {
  const std::string separator = std::string(columns, '=') + "\n";
  std::vector<std::string> frames;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(separator, at)) != std::string::npos;
       at = end + separator.size()) {
    frames.push_back(text.substr(at, end - at));
  }
  frames.push_back(text.substr(at));
  return frames;
}

TEST(ExportText, FollowedTheViewIsDrawnAgainInPlaceOnATerminalAndAppendedElsewhere) {
  const std::string first = HEADER + entry_at(0, 2000, 0) + entry_at(10, 2000, 1);
  const std::string more = entry_at(20, 4000, 2) + entry_at(30, 4000, 3);
  for (const bool terminal : {true, false}) {
    const screen_case c{terminal, 80, true, false};
    SCOPED_TRACE(c.name());
    temp_dir dir;
    // The views of the log read once, on the same screen, before and
    // after it grows.
    const auto once = [&](const std::string& text) {
      write_file(dir.file("once.log"), text);
      view_process run(c, {"--format", "text", dir.file("once.log")});
      return without_escapes(run.all());
    };
    const std::string before = once(first), after = once(first + more);
    ASSERT_NE(before, after);
    const std::string log = dir.file("a.log");
    write_file(log, first);
    view_process run(c, {"--follow", "--format", "text", log});
    // The last frame drawn in place, or the text after the last
    // separator, is the view of everything written so far.
    const auto last_frame = [&](const std::string& text) {
      if (terminal) {
        const std::size_t home = text.rfind("\x1b[H");
        if (home == std::string::npos || !text.ends_with("\x1b[J")) return std::string();
        return without_escapes(text.substr(home));
      }
      return frames_of(text, c.columns).back();
    };
    ASSERT_TRUE(run.read_until([&](const std::string& text) { return last_frame(text) == before; }))
        << run.text();
    append_file(log, more);
    ASSERT_TRUE(run.read_until([&](const std::string& text) { return last_frame(text) == after; }))
        << run.text();
    const std::string& text = run.text();
    if (terminal) {
      // Home and a cleared screen first, then home alone for each frame,
      // every line cleared to its end, and what was below cleared.
      EXPECT_TRUE(text.starts_with("\x1b[H\x1b[2J")) << text.substr(0, 40);
      const std::string frame = text.substr(text.rfind("\x1b[H"));
      EXPECT_FALSE(frame.starts_with("\x1b[H\x1b[2J"));
      for (const std::string& line : lines_of(frame)) {
        EXPECT_TRUE(line.ends_with("\x1b[K")) << line;
      }
      EXPECT_EQ(text.find("====="), std::string::npos);
    } else {
      const std::vector<std::string> frames = frames_of(text, c.columns);
      EXPECT_EQ(frames.front(), before);
      EXPECT_EQ(text.find('\x1b'), std::string::npos);
    }
  }
}

// On a terminal too short for the view, the frame drawn in place keeps
// to its height, and says what it left out.
TEST(ExportText, FollowedOnAShortTerminalTheFrameKeepsToItsHeight) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, HEADER + entry_at(0, 2000, 0) + entry_at(10, 2000, 1));
  screen_case c{true, 80, true, true};
  c.rows = 12;
  view_process run(c, {"--follow", "--format", "text", log});
  ASSERT_TRUE(run.read_until(
      [](const std::string& text) { return text.find("\x1b[J") != std::string::npos; }));
  const std::vector<std::string> lines = lines_of(without_escapes(run.text()));
  EXPECT_EQ(lines.size(), 11u);
  EXPECT_TRUE(lines.back().ends_with(" more lines: a taller terminal shows them")) << lines.back();
}

}  // namespace
}  // namespace rpcsight_test
