// Every option of rpcsight-export against every format: each either does
// what it says, seen in the output against a run without it, or is a usage
// error that names it. None is accepted and then quietly ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

const std::vector<std::string> FORMATS = {"json", "jsonl", "csv", "prom", "html", "text"};

// Four entries twenty minutes apart from 12:30, in two hours. The NFS
// counters first appear as /export/a, /export/c, /export/b, whose counts
// rank them b, c, a; the file counters likewise.
std::string options_log() {
  std::string log = "# startlog\n#    Packets from: server\n#    Packets to:   client\n";
  for (const char* time : {"12:30:00", "12:50:00", "13:10:00", "13:30:00"}) {
    log += "# begin\n#\nDate: Fri Dec 18 " + std::string(time) + " 2026\n#\n";
    log += "# total packets  x\n#\nInterval Packets: 100 50 1\n#\n";
    log += "# packet counters  x\n#\nNFS Read: 10 0% 0\nNFS Write: 5 0% 0\n#\n";
    log += "# nfs counters  x\n#\n/export/a: 1 0% 1 (1)\n/export/c: 5 0% 5 (5)\n";
    log += "/export/b: 9 0% 9 (9)\n#\n";
    log += "# file counters  x\n#\n/srv/f1: 2 (2)\n/srv/f3: 5 (5)\n/srv/f2: 7 (7)\n#\n# end\n";
  }
  return log + "# endlog\n";
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether `out` of `format` gives its report `entries` entries.
bool gives_entries(const std::string& format, const std::string& out, int entries) {
  const std::string n = std::to_string(entries);
  if (format == "json" || format == "jsonl") return holds(out, "\"entries\":" + n + ",");
  if (format == "csv") return holds(out, "\r\n,1,2026-12-18T") && holds(out, "," + n + ",packets,");
  if (format == "prom") return holds(out, "\nrpcsight_log_entries_total " + n + "\n");
  if (format == "text") return holds(out, ", " + n + (entries == 1 ? " entry," : " entries,"));
  return holds(out, "<dt>Entries</dt><dd>" + n + "</dd>");
}

// Whether `out` of `format` says that `left_out` NFS counters were left out.
bool says_left_out(const std::string& format, const std::string& out, int left_out) {
  const std::string n = std::to_string(left_out);
  if (format == "json") return holds(out, "\"nfs_counters_left_out\":" + n);
  if (format == "jsonl") return holds(out, "\"kind\":\"left_out\",\"name\":\"nfs\",\"count\":" + n);
  if (format == "csv") return holds(out, ",left_out,nfs," + n + ",");
  if (format == "prom")
    return holds(out, "\nrpcsight_left_out_counters{table=\"nfs\"} " + n + "\n");
  if (format == "text") return holds(out, "\n" + n + " more counter left out by --top.\n");
  return holds(out, n + " more counter is not shown");
}

// Whether `out` of `format` carries the host name "alpha7".
bool carries_host(const std::string& format, const std::string& out) {
  if (format == "json" || format == "jsonl") return holds(out, "\"host\":\"alpha7\"");
  if (format == "csv") return holds(out, "\r\nalpha7,1,");
  if (format == "prom") return holds(out, "{host=\"alpha7\"}");
  if (format == "text") return out.starts_with("alpha7, report 1: ");
  return holds(out, "<title>rpcsight report: alpha7</title>");
}

// Whether `out` of `format` is in hourly buckets, the first from 12:00.
bool in_hours(const std::string& format, const std::string& out) {
  if (format == "json") return holds(out, "\"buckets\":[{\"start\":\"2026-12-18T12:00:00\"");
  if (format == "html") return holds(out, "<dt>Bucket</dt><dd>1 hour</dd>");
  if (format == "text") return holds(out, "\nOver time, 1 hour a cell, 12:00 to 13:00\n");
  return holds(out, "2026-12-18T12:00:00") && holds(out, "2026-12-18T13:00:00");
}

// An option, and what it must do in each format where it is no usage
// error: a check of the output with it, `without` being the output without
// it.
struct option_row {
  std::vector<std::string> words;
  std::string named;                      // the option a usage error names
  std::vector<std::string> usage_errors;  // the formats in which it is one
  std::function<bool(const std::string& format, const std::string& with,
                     const std::string& without)>
      does;
};

const std::vector<option_row>& option_rows() {
  static const std::vector<option_row> rows = {
      {{"--bucket", "1h"},
       "--bucket",
       {"prom"},
       [](const std::string& f, const std::string& with, const std::string&) {
         return in_hours(f, with);
       }},
      {{"--since", "2026-12-18T13:00"},
       "",
       {},
       [](const std::string& f, const std::string& with, const std::string& without) {
         return gives_entries(f, without, 4) && gives_entries(f, with, 2);
       }},
      {{"--until", "2026-12-18T12:40"},
       "",
       {},
       [](const std::string& f, const std::string& with, const std::string& without) {
         return gives_entries(f, without, 4) && gives_entries(f, with, 1);
       }},
      // A window that ends before, or where, it starts holds nothing.
      {{"--since", "2026-12-18T13:00", "--until", "2026-12-18T13:00"}, "--since", FORMATS, {}},
      {{"--since", "2026-12-18T13:00", "--until", "2026-12-18T12:00"}, "--since", FORMATS, {}},
      // The two highest, ranked: /export/b first, though it came last.
      {{"--top", "2"},
       "",
       {},
       [](const std::string& f, const std::string& with, const std::string&) {
         const std::size_t b = with.find("/export/b"), c = with.find("/export/c");
         return says_left_out(f, with, 1) && b != std::string::npos && c != std::string::npos &&
                b < c && !holds(with, "/export/a");
       }},
      {{"--top", "0"}, "--top", FORMATS, {}},
      {{"--files"},
       "--files",
       {"json", "jsonl", "csv", "html", "text"},
       [](const std::string&, const std::string& with, const std::string& without) {
         return holds(with, "rpcsight_file_calls_total{file=\"/srv/f2\"} 28\n") &&
                !holds(without, "/srv/f2");
       }},
      {{"--host", "alpha7"},
       "",
       {},
       [](const std::string& f, const std::string& with, const std::string& without) {
         return carries_host(f, with) && !holds(without, "alpha7");
       }},
      // Following: see follows() below.
      {{"--follow"}, "--follow", {"json", "html", "prom"}, {}},
  };
  return rows;
}

// Runs the export on `words` and the log in the background until its
// output, read by `output`, is `expected`, and says whether it was then
// still running: following, it does not end with the end of its log.
bool follows(const temp_dir& dir, std::vector<std::string> words,
             const std::function<std::string()>& output, const std::string& expected) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    words.insert(words.begin(), export_program_path());
    std::vector<char*> args;
    args.reserve(words.size() + 1);
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = output() == expected;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool running = ::waitpid(pid, nullptr, WNOHANG) == 0;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen) << "the output never became the log's: " << output();
  return seen && running;
}

TEST(ExportOptions, EveryOptionDoesWhatItSaysInEveryFormatOrIsAUsageError) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, options_log());
  for (const std::string& format : FORMATS) {
    const tool_result plain = run_export({"--format", format, log});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    for (const option_row& row : option_rows()) {
      std::vector<std::string> words = {"--format", format};
      words.insert(words.end(), row.words.begin(), row.words.end());
      std::string shown;
      for (const std::string& word : words) shown += " " + word;
      SCOPED_TRACE(shown);
      words.push_back(log);
      const bool usage_error = std::find(row.usage_errors.begin(), row.usage_errors.end(),
                                         format) != row.usage_errors.end();
      if (!usage_error && row.words[0] == "--follow") {
        EXPECT_TRUE(follows(
            dir, words, [&] { return read_file(dir.file("stdout")); }, plain.out));
        continue;
      }
      const tool_result with = run_export(words);
      if (usage_error) {
        EXPECT_EQ(with.exit_status, 2);
        EXPECT_EQ(with.out, "");
        const std::string first = with.err.substr(0, with.err.find('\n'));
        EXPECT_TRUE(holds(first, ": " + row.named)) << first;
        continue;
      }
      ASSERT_EQ(with.exit_status, 0) << with.err;
      EXPECT_EQ(with.err, "");
      EXPECT_NE(with.out, plain.out);
      EXPECT_TRUE(row.does(format, with.out, plain.out)) << with.out.substr(0, 2000);
    }
    // --output takes standard output's place, and --follow keeps prom's
    // file up to date.
    SCOPED_TRACE("--format " + format + " --output");
    const std::string path = dir.file("out." + format);
    const tool_result written = run_export({"--format", format, "--output", path, log});
    ASSERT_EQ(written.exit_status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(read_file(path), plain.out);
    const std::vector<std::string> following = {"--format", format, "--follow",
                                                "--output", path,   log};
    if (format == "prom") {
      ::unlink(path.c_str());
      EXPECT_TRUE(follows(
          dir, following, [&] { return log_figures(read_file(path)); }, plain.out));
    } else {
      const tool_result refused = run_export(following);
      EXPECT_EQ(refused.exit_status, 2);
      EXPECT_TRUE(holds(refused.err.substr(0, refused.err.find('\n')), ": --follow "))
          << refused.err;
    }
  }
}

// A row's comparison is its count and the seconds of the bucket compared,
// or neither: a left_out row, a number of counters, is compared with
// nothing, though its bucket is.
TEST(ExportOptions, ARowIsComparedWholeOrNotAtAll) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, options_log());
  for (const std::string format : {"jsonl", "csv"}) {
    SCOPED_TRACE(format);
    const tool_result result =
        run_export({"--format", format, "--bucket", "10m", "--compare", "20m", "--top", "1", log});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    int compared = 0, left_out = 0;
    std::size_t from = format == "csv" ? result.out.find('\n') + 1 : 0;
    for (std::size_t end; (end = result.out.find('\n', from)) != std::string::npos;
         from = end + 1) {
      const std::string row = result.out.substr(from, end - from);
      bool count = false, seconds = false;
      if (format == "jsonl") {
        count = !holds(row, "\"compared_count\":null");
        seconds = !holds(row, "\"compared_covered_seconds\":null");
      } else {
        const std::size_t last = row.rfind(','), before = row.rfind(',', last - 1);
        count = last != before + 1;
        seconds = last + 1 != row.size() - 1;  // before the CR
      }
      EXPECT_EQ(count, seconds) << row;
      if (holds(row, "left_out")) {
        ++left_out;
        EXPECT_FALSE(seconds) << row;
      }
      if (count && holds(row, "2026-12-18T12:50:00") && holds(row, "/export/b")) {
        ++compared;
        EXPECT_TRUE(holds(row, format == "csv" ? ",9,1200\r"
                                               : "\"compared_count\":9,"
                                                 "\"compared_covered_seconds\":1200}"))
            << row;
      }
    }
    EXPECT_EQ(left_out, 8);  // two tables in each of the four buckets
    EXPECT_EQ(compared, 1);
  }
}

}  // namespace
}  // namespace rpcsight_test
