// The program as a user meets it: its command line, its error messages and
// its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

// Pages are counted by their form feeds, so the last page counts only if it has one too.
std::size_t pages(const std::string& report) {
  return static_cast<std::size_t>(std::count(report.begin(), report.end(), '\f'));
}

// The line comes back without its line feed. If the label is missing, `at` is npos and substr
// throws std::out_of_range, so the test fails instead of comparing an empty text.
std::string entries_line(const std::string& report) {
  std::size_t at = report.find("    Log entries:  ");
  return report.substr(at, report.find('\n', at) - at);
}

// Five entries, one of them naming a file counter.
const char* const FIVE_ENTRIES =
    "# startlog\n# end\n# end\n# file counters  int\n#\nf: 1 (1)\n#\n# end\n# end\n# end\n";

TEST(CommandLine, WordsChooseLogLimitAndVerbosity) {
  temp_dir dir;
  write_file(dir.file("a.log"), FIVE_ENTRIES);
  write_file(dir.file("b.log"), "# end\n");
  struct row {
    std::vector<std::string> words;
    std::size_t pages;
    const char* entries;
  };
  const std::string a = dir.file("a.log"), b = dir.file("b.log");
  // "-v" gives four pages instead of one wherever it stands. "-3" stops after three entries, "-20"
  // is more than the log has, and a later "-0" lifts the limit of "-3". The words "-", "-x" and
  // "--5" change nothing, and of two logs the last is reported: {a, b} shows the single entry of
  // b.
  const row rows[] = {
      {{a}, 1, "    Log entries:  5"},        {{"-v", a}, 4, "    Log entries:  5"},
      {{a, "-v"}, 4, "    Log entries:  5"},  {{"-vv", a, "-v"}, 4, "    Log entries:  5"},
      {{"-3", a}, 1, "    Log entries:  3"},  {{"-v", "-3", a}, 4, "    Log entries:  3"},
      {{"-20", a}, 1, "    Log entries:  5"}, {{"-3", "-0", a}, 1, "    Log entries:  5"},
      {{"-", a}, 1, "    Log entries:  5"},   {{"-x", a}, 1, "    Log entries:  5"},
      {{"--5", a}, 1, "    Log entries:  5"}, {{a, b}, 1, "    Log entries:  1"},
      {{b, a}, 1, "    Log entries:  5"},
  };
  for (const row& r : rows) {
    std::string shown;
    for (const std::string& word : r.words) shown += " " + word;
    SCOPED_TRACE("words:" + shown);
    tool_result result = run_report(r.words);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(pages(result.out), r.pages);
    EXPECT_EQ(entries_line(result.out), r.entries);
  }
}

TEST(CommandLine, ReadsRpcsightLogInTheWorkingDirectoryByDefault) {
  temp_dir dir;
  write_file(dir.file("rpcsight.log"), "# end\n# end\n");
  // The directory change stays in the child shell. Both paths are passed as arguments, $1 and $2,
  // so no character in them needs escaping, and exec makes the exit status the program's own.
  tool_result result =
      run_command({"sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir.path(), program_path()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(entries_line(result.out), "    Log entries:  2");
}

TEST(Errors, ALogThatCannotBeOpenedOrReadIsReported) {
  temp_dir dir;
  struct row {
    std::string path;
  };
  // A missing file and an empty path fail to open. A directory can be opened for reading but not
  // read, and must give the same message with nothing on standard output.
  const row rows[] = {{dir.file("missing.log")}, {dir.path()}, {""}};
  for (const row& r : rows) {
    SCOPED_TRACE("path: " + r.path);
    tool_result result = run_report({"-v", r.path});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, program_path() + ": cannot open \"" + r.path + "\"\n");
  }
}

TEST(Errors, AFailedWriteIsReported) {
  temp_dir dir;
  write_file(dir.file("a.log"), FIVE_ENTRIES);
  tool_result full = run_report({"-v", dir.file("a.log")}, stdout_mode::full_disk);
  // A machine that cannot offer a full disk skips the test, but in CI the same status goes on to
  // fail the checks below.
  if (full.exit_status == FULL_DISK_UNAVAILABLE && !in_ci()) GTEST_SKIP() << full.err;
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, program_path() + ": write error: No space left on device\n");

  tool_result closed = run_report({dir.file("a.log")}, stdout_mode::closed);
  EXPECT_EQ(closed.exit_status, 1);
  EXPECT_EQ(closed.err, program_path() + ": write error: Bad file descriptor\n");
}

TEST(Errors, AReadErrorInTheMiddleReportsWhatWasReadAndFails) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  temp_dir dir;
  // Large enough to take many reads, with no end-of-log marker, so the end
  // of input prints what was read before the error.
  const std::string start = "# startlog\n", entry = "# end\n";
  std::string log = start;
  // 600000 entries of 6 bytes make about 27 blocks of 131072 bytes, so the twelfth read still
  // falls well inside the log.
  for (int i = 0; i < 600000; ++i) log += entry;
  const std::string path = dir.file("broken.log");
  write_file(path, log);
  // Every read asks for 131072 bytes and, from a file, gets them: the
  // entries before the failing read are all reported, and no more.
  const std::size_t block = 131072;
  struct failing_read {
    const char* when;
    std::size_t bytes_before;
  };
  // "-P" limits the trace to the log's path, so reads of other files do not shift the count.
  // Failing read 2 leaves one block delivered, and failing read 12 leaves eleven.
  for (const failing_read row : {failing_read{"2", block}, {"12", 11 * block}}) {
    SCOPED_TRACE(std::string("failing read ") + row.when);
    // The leak checker of a sanitizer build refuses to run under a tracer.
    tool_result result = run_command(
        {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o", dir.file("trace"), "-P",
         path, "-e", std::string("inject=read:error=EIO:when=") + row.when, program_path(), path});
    // Text from the tracer itself carries its name and means that it could not run, which says
    // nothing about the program.
    if (result.err.find("strace") != std::string::npos) {
      GTEST_SKIP() << "strace cannot trace here: " << result.err;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(pages(result.out), 1u);
    // The 11 bytes of the start marker come off first and the division drops a cut entry. One
    // block gives (131072 - 11) / 6 = 21843 entries with 3 bytes over; eleven give 240296 with 5
    // over, a marker lacking just its line feed, which must not count.
    EXPECT_EQ(
        entries_line(result.out),
        "    Log entries:  " + std::to_string((row.bytes_before - start.size()) / entry.size()));
    EXPECT_EQ(result.err,
              program_path() + ": error reading \"" + path + "\": Input/output error\n");
  }
}

}  // namespace
}  // namespace rpcsight_test
