// rpcsight-export as a user meets it: its command line, its input of
// several, compressed or piped logs, its output file, its messages and exit
// statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

// One entry dated noon on 18 December 2026, with one category line and one NFS counter. The
// compression test cuts this text at byte 100, inside the Date line, so a change to the lines
// above that point moves the cut.
const char* const SMALL_LOG =
    "# startlog\n#    Packets from: fileserver\n#    Packets to:   client7\n"
    "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n"
    "# total packets     (network)  (to host)  (dropped)\n#\nInterval Packets:   4000 2000 4\n#\n"
    "# packet counters       int   pct   total\n#\nNFS Read:  400  20%  400\n#\n"
    "# nfs counters          int   pct   total\n#\n/export/home:  500  83%  500 "
    "(0/200/0/0/150)\n#\n"
    "# end\n# endlog\n";

TEST(ExportCommandLine, UsageErrorsPrintTheUsageAndExitWithStatus2) {
  const std::vector<std::vector<std::string>> rows = {
      {"--bogus"},
      {"--format", "xml"},
      {"--format"},
      {"--bucket", "2h"},
      {"--bucket", "1m"},
      {"--since", "2026-12-18Z"},
      {"--until", "tomorrow"},
      {"--since", "-2w"},
      {"--since", "-1.5h"},
      {"--until", "-h"},
      {"--top", "-1"},
      {"--top", "many"},
      {"-x"},
      {"--output", ""},
      {"--output="},
      {"--top=", "x.log"},
      {""},
      {"--format=prom", "--files-matching"},
  };
  std::string prefix = export_program_path();
  prefix += ": ";
  for (const std::vector<std::string>& words : rows) {
    SCOPED_TRACE(words.front() + (words.size() > 1 ? " " + words[1] : ""));
    const tool_result result = run_export(words);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
    EXPECT_NE(result.err.find("\nUsage: rpcsight-export [--format "), std::string::npos)
        << result.err;
  }
}

// An option's word with "=" and nothing after it gives the option an empty
// value, and never takes the next word for it, as the service's --host=HOST
// with HOST empty writes it; an empty log path is a usage error, as the
// service's LOG left empty gives it.
TEST(ExportCommandLine, AnEmptyValueAfterEqualsIsEmptyAndAnEmptyLogIsAUsageError) {
  temp_dir dir;
  write_file(dir.file("a.log"), SMALL_LOG);
  const tool_result plain = run_export({"--format", "prom", dir.file("a.log")});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const tool_result empty_host = run_export({"--format", "prom", "--host=", dir.file("a.log")});
  EXPECT_EQ(empty_host.exit_status, 0) << empty_host.err;
  EXPECT_EQ(empty_host.out, plain.out);
  // After "--" every word is a log, whatever it looks like.
  const tool_result after_end =
      run_export({"--format", "prom", "--", dir.file("a.log"), "--host="});
  EXPECT_EQ(after_end.exit_status, 1);
  EXPECT_NE(after_end.err.find("\"--host=\""), std::string::npos) << after_end.err;

  const tool_result empty_log =
      run_export({"--follow", "--format", "prom", "--output", dir.file("m.prom"), "--host=", ""});
  EXPECT_EQ(empty_log.exit_status, 2);
  EXPECT_EQ(empty_log.err.rfind(export_program_path() + ": LOG: an empty path names no log\n", 0),
            0u)
      << empty_log.err;
  EXPECT_FALSE(fs::exists(dir.file("m.prom")));
}

// A comparison looks back whole buckets of one width, in a format that
// writes buckets; the message says which of these it lacks.
TEST(ExportCommandLine, ACompareThatCannotWorkIsAUsageErrorThatSaysWhy) {
  struct row {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string duration = "is no duration: a whole number of minutes, hours, days or weeks";
  const std::vector<row> rows = {
      {{"--compare", "1d"},
       "--compare 1d compares buckets: it needs --bucket 5m, 10m, 1h, 1d or 1w"},
      {{"--bucket", "entry", "--compare", "1d"},
       "--compare 1d needs buckets of one width on the clock (5m, 10m, 1h, 1d or 1w), not --bucket "
       "entry"},
      {{"--bucket", "1mo", "--compare", "4w"}, "needs buckets of one width on the clock"},
      {{"--bucket", "1h", "--compare", "90m"}, "--compare 90m is no whole number of --bucket 1h"},
      {{"--bucket", "1w", "--compare", "1d"}, "--compare 1d is no whole number of --bucket 1w"},
      {{"--format", "prom", "--bucket", "1h", "--compare", "1d"},
       "--compare 1d does not work with --format prom"},
      {{"--bucket", "1h", "--compare", "0d"}, "\"0d\" " + duration},
      {{"--bucket", "1h", "--compare", "1y"}, "\"1y\" " + duration},
      {{"--bucket", "1h", "--compare", "-1d"}, duration},
      {{"--bucket", "1h", "--compare", "1.5h"}, duration},
      {{"--bucket", "1h", "--compare", "d"}, duration},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    std::vector<std::string> words = r.words;
    words.push_back("a.log");
    const tool_result result = run_export(words);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\nUsage: rpcsight-export [--format "), std::string::npos);
  }
  // Whole buckets of every width.
  temp_dir dir;
  write_file(dir.file("a.log"), SMALL_LOG);
  for (const auto& [bucket, compare] :
       {std::pair{"5m", "15m"}, std::pair{"10m", "1h"}, std::pair{"1h", "1w"},
        std::pair{"1d", "7d"}, std::pair{"1w", "2w"}}) {
    const tool_result result =
        run_export({"--bucket", bucket, "--compare", compare, dir.file("a.log")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
  }
}

TEST(ExportCommandLine, HelpAndVersionGoToStandardOutput) {
  const tool_result help = run_export({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: rpcsight-export ", 0), 0u) << help.out;
  for (const char* option : {"--format", "--bucket", "--since", "--until", "--compare", "--top",
                             "--files", "--files-matching", "--host", "--output"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const tool_result version = run_export({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("rpcsight-export (rpcsight-report) 1.", 0), 0u) << version.out;
}

TEST(ExportErrors, ALogThatCannotBeReadIsNamedAndNothingIsWritten) {
  temp_dir dir;
  write_file(dir.file("good.log"), SMALL_LOG);
  // Linux lets a directory be opened for reading and fails only the read, so the tool must look
  // for this case while opening to give the message below.
  fs::create_directory(dir.file("folder"));
  struct row {
    std::string log;
    std::string message;
  };
  // In the last row the byte 0x1b becomes the four characters \x1B, and the backslash itself
  // becomes \x5C. Escaping the backslash too keeps a name that really contains the text \x1B
  // distinct from one that holds the byte.
  const row rows[] = {
      {dir.file("absent.log"),
       "cannot open \"" + dir.file("absent.log") + "\": No such file or directory"},
      {dir.file("folder"), "cannot open \"" + dir.file("folder") + "\": Is a directory"},
      // A name that a terminal would take for commands is shown escaped.
      {dir.file("red\x1b[31m\\.log"),
       "cannot open \"" + dir.file("red\\x1B[31m\\x5C.log") + "\": No such file or directory"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.log);
    // Even after a good log: every log is opened before anything is read.
    const tool_result result = run_export({dir.file("good.log"), r.log});
    EXPECT_EQ(result.exit_status, 1);
    // Output here would mean that good.log had been reported before the second log was opened.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, export_program_path() + ": " + r.message + "\n");
  }
}

TEST(ExportErrors, AFailedWriteIsNamed) {
  temp_dir dir;
  write_file(dir.file("good.log"), SMALL_LOG);
  const tool_result full = run_export({dir.file("good.log")}, stdout_mode::full_disk);
  // A machine that cannot offer a full disk skips the rest of the test, but in CI the checks below
  // run regardless, so the gap shows up as a failure.
  if (full.exit_status == FULL_DISK_UNAVAILABLE && !in_ci()) GTEST_SKIP() << full.err;
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err,
            export_program_path() + ": error writing standard output: No space left on device\n");
  // The folder of the output file does not exist. The message has to name the path the user gave,
  // whatever file the tool tried to create.
  const tool_result missing_folder =
      run_export({"--output", dir.file("none/out.json"), dir.file("good.log")});
  EXPECT_EQ(missing_folder.exit_status, 1);
  EXPECT_EQ(missing_folder.err, export_program_path() + ": cannot write \"" +
                                    dir.file("none/out.json") + "\": No such file or directory\n");
}

// The logs, compressed by the real tools, read as the plain log does; and
// several logs and standard input read as one stream.
TEST(ExportInput, CompressedAndConcatenatedLogsReadAsThePlainStream) {
  for (const char* tool : {"gzip", "xz", "zstd"}) {
    REQUIRE_TOOL(tool);
  }
  temp_dir dir;
  const std::string plain = dir.file("a.log");
  write_file(plain, SMALL_LOG);
  const std::string expected = run_export({plain}).out;
  // Everything below is compared with this text; were it empty, a tool that printed nothing would
  // pass.
  ASSERT_NE(expected, "");
  // The word after the script becomes $0 and `arg` becomes $1, so the path reaches the shell as an
  // argument and is not parsed as part of the script.
  auto sh = [](const std::string& script, const std::string& arg) {
    const tool_result made = run_command({"sh", "-c", script, "sh", arg});
    EXPECT_EQ(made.exit_status, 0) << made.err;
  };
  // The log cut in two, each half compressed: one stream, two members.
  const std::string text = SMALL_LOG;
  // The first 100 bytes end after "Date: Fri Dec 18 12:00", so neither half holds a whole date.
  // Output equal to the plain log's shows that the halves are joined byte by byte, with no line
  // ended at the seam.
  write_file(dir.file("head"), text.substr(0, 100));
  write_file(dir.file("tail"), text.substr(100));
  sh("gzip -c \"$1/head\" > \"$1/two.gz\" && gzip -c \"$1/tail\" >> \"$1/two.gz\"", dir.path());
  sh("gzip -c \"$1/a.log\" > \"$1/a.gz\"", dir.path());
  sh("xz -c \"$1/a.log\" > \"$1/a.xz\"", dir.path());
  sh("zstd -q -c \"$1/head\" > \"$1/two.zst\" && zstd -q -c \"$1/tail\" >> \"$1/two.zst\"",
     dir.path());
  for (const char* name : {"two.gz", "a.gz", "a.xz", "two.zst"}) {
    SCOPED_TRACE(name);
    // For two.gz and two.zst the reader must go on after the first compressed member ends;
    // stopping there would leave it with the 100 bytes of the head.
    const tool_result result = run_export({dir.file(name)});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }
  // Plain and compressed halves, in order, are the log.
  sh("gzip -c \"$1/tail\" > \"$1/tail.gz\"", dir.path());
  EXPECT_EQ(run_export({dir.file("head"), dir.file("tail.gz")}).out, expected);
  // Standard input, as - and as no log at all, compressed or not.
  for (const char* script : {"exec \"$0\" - < \"$1/a.xz\"", "exec \"$0\" < \"$1/a.log\"",
                             "cat \"$1/head\" | \"$0\" - \"$1/tail\""}) {
    SCOPED_TRACE(script);
    // Here $0 is the export and $1 the folder. With exec the shell is replaced by the export, and
    // a pipeline's status is that of its last command, so the status checked is the export's in
    // each script.
    const tool_result result = run_command({"sh", "-c", script, export_program_path(), dir.path()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }
}

TEST(ExportInput, ATruncatedLogIsReportedAsFarAsItWasReadAndFails) {
  REQUIRE_TOOL("gzip");
  temp_dir dir;
  std::string log = "# startlog\n";
  // Each entry is 49 bytes, which makes the log 98,011 bytes with its first line: enough that half
  // of its compressed form still unpacks to something.
  for (int i = 0; i < 2000; ++i) log += "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n# end\n";
  write_file(dir.file("a.log"), log);
  // Half of the compressed log: its end mark and some of its data are gone.
  ASSERT_EQ(run_command({"sh", "-c",
                         "gzip -c \"$0\" > \"$0.whole\" && "
                         "head -c $(( $(wc -c < \"$0.whole\") / 2 )) \"$0.whole\" > \"$0.gz\"",
                         dir.file("a.log")})
                .exit_status,
            0);
  const tool_result result = run_export({dir.file("a.log.gz")});
  // The output is usable but incomplete, so the status has to tell a calling script that the run
  // failed.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, export_program_path() + ": error reading \"" + dir.file("a.log.gz") +
                            "\": unexpected end of compressed data\n");
  EXPECT_NE(result.out.find("\"entries\":"), std::string::npos) << result.out;
}

TEST(ExportOutput, ReplacesThePathOnlyWhenEverythingSucceeded) {
  REQUIRE_TOOL("gzip");
  temp_dir dir;
  write_file(dir.file("good.log"), SMALL_LOG);
  // A gzip stream made from a pipe has a ten-byte header, so 15 bytes keep the header and five
  // bytes of data. The file therefore passes for gzip when opened and fails while it is read,
  // whereas absent.log, the other bad input, fails at opening.
  ASSERT_EQ(run_command({"sh", "-c", "printf 'not gzip' | gzip -c | head -c 15 > \"$0\"",
                         dir.file("broken.gz")})
                .exit_status,
            0);
  const std::string out = dir.file("metrics.prom");
  write_file(out, "old\n");
  ::chmod(out.c_str(), 0640);

  for (const std::string& bad : {dir.file("broken.gz"), dir.file("absent.log")}) {
    SCOPED_TRACE(bad);
    const tool_result failed = run_export({"--format", "prom", "--output", out, bad});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.out, "");
    // The earlier content must survive both kinds of failure, the one before any reading and the
    // one in the middle of it.
    EXPECT_EQ(read_file(out), "old\n");
  }

  const tool_result done = run_export({"--format", "prom", "--output", out, dir.file("good.log")});
  EXPECT_EQ(done.exit_status, 0) << done.err;
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(read_file(out), run_export({"--format", "prom", dir.file("good.log")}).out);
  // The file keeps the mode of the one it replaced, and no temporary file
  // is left beside it.
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permission, set-ID and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  // Listing the folder after the two failed runs and the good one catches a leftover from any of
  // them. The iterator's order is unspecified, hence the sort.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.gz", "good.log", "metrics.prom"}));
}

// `when` on the local clock, as strftime writes it with `format`.
std::string local_time(time_t when, const char* format) {
  tm local{};
  ::localtime_r(&when, &local);
  // The two formats used in this file give 24 and 19 characters in the C locale, well within the
  // buffer.
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Times that count back from now do so on the local clock, which the
// log's dates are on.
TEST(ExportTimes, SinceOneDayAgoKeepsMinutesAgoAndDropsTwoDaysAgo) {
  temp_dir dir;
  const time_t now = ::time(nullptr);
  // The entries lie five minutes and 48 hours back, far from the one-day limit, so the time the
  // test itself takes cannot move either across it.
  const time_t recent = now - time_t{5} * 60, old = now - time_t{2} * 86400;
  std::string log = "# startlog\n";
  // Oldest first, as a log is written. In the Date line %e pads a one-digit day with a space, as
  // ctime does.
  for (const time_t date : {old, recent}) {
    log += "# begin\n#\nDate: " + local_time(date, "%a %b %e %H:%M:%S %Y") +
           "\n#\n# total packets  x\n#\nInterval Packets: 10 5 0\n#\n# end\n";
  }
  write_file(dir.file("a.log"), log);
  // Three spellings of one span: 1440 minutes are 24 hours, or one day.
  for (const char* since : {"-1d", "-24h", "-1440m"}) {
    SCOPED_TRACE(since);
    const tool_result result = run_export({"--since", since, dir.file("a.log")});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The comma after the 1 keeps counts such as 10 from matching.
    EXPECT_NE(result.out.find("\"entries\":1,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"first_date\":\"" + local_time(recent, "%Y-%m-%dT%H:%M:%S")),
              std::string::npos)
        << result.out;
  }
  // The entry of two days ago alone.
  const tool_result older = run_export({"--since", "-3d", "--until", "-1h", dir.file("a.log")});
  EXPECT_NE(older.out.find("\"entries\":1,"), std::string::npos) << older.out;
  EXPECT_NE(older.out.find("\"first_date\":\"" + local_time(old, "%Y-%m-%dT%H:%M:%S")),
            std::string::npos)
      << older.out;
}

// The log's dates carry no zone and none is applied: only the one figure
// that asks for the local zone, the last entry's time stamp, changes with TZ.
TEST(ExportTimes, NothingDependsOnTheTimeZoneButTheTimeStamp) {
  temp_dir dir;
  write_file(dir.file("a.log"), SMALL_LOG);
  // Going through env sets TZ for the child alone and leaves the test's own zone as it was.
  auto run_in = [&](const std::string& zone, const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"env", "TZ=" + zone, export_program_path()};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back(dir.file("a.log"));
    const tool_result result = run_command(argv);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  };
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--bucket", "1h"},
        {"--format", "csv", "--bucket", "1d"},
        {"--since", "2026-12-18T12:00", "--format", "jsonl"}}) {
    const std::string utc = run_in("UTC", words);
    // Proves that the compared output does contain dates, so that the equalities below are not
    // between texts without any.
    EXPECT_NE(utc.find("2026-12-18T"), std::string::npos) << utc;
    EXPECT_EQ(run_in("America/New_York", words), utc);
    // Kolkata is five and a half hours ahead of UTC, so hour buckets cut on UTC hours would begin
    // at half past and show up here.
    EXPECT_EQ(run_in("Asia/Kolkata", words), utc);
  }
  // Fri Dec 18 12:00:00 2026, read in each zone.
  const std::string stamp = "rpcsight_last_entry_timestamp_seconds ";
  auto stamp_in = [&](const std::string& zone) {
    const std::string prom = run_in(zone, {"--format", "prom"});
    // The line feed in front ties the match to the start of a line, so a comment line that
    // mentions the metric is passed over.
    const std::size_t at = prom.find("\n" + stamp);
    EXPECT_NE(at, std::string::npos) << prom;
    return prom.substr(at + 1 + stamp.size(), prom.find('\n', at + 1) - at - 1 - stamp.size());
  };
  EXPECT_EQ(stamp_in("UTC"), "1797595200");
  // Noon in New York in December is 17:00 UTC, so the stamp is 5 * 3600 = 18000 seconds greater
  // than the one for UTC.
  EXPECT_EQ(stamp_in("America/New_York"), "1797613200");
}

}  // namespace
}  // namespace rpcsight_test
