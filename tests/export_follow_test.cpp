// rpcsight-export --follow, run for real: a log is written step by step as
// the monitor and a log rotation would write it, and after every step the
// output must be what a run over everything written so far gives. Waits are
// bounded by a deadline; nothing sleeps for a fixed time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "following_export.h"
#include "run_tool.h"

namespace rpcsight_test {
namespace {

enum class how { append, rename_rotation, rotation_removed, copy_truncate, remove_and_create };

struct step {
  how way;
  std::string bytes;  // appended after the rotation, if any
};

// The steps of a log that begins late: appends that stop mid-line, mid-entry
// and after every marker, and each kind of rotation, with an entry cut in
// two by one of them.
std::vector<step> steps_of_a_rotated_log() {
  const std::string e0 = entry(0), e1 = entry(1), e2 = entry(2), e3 = entry(3);
  const std::size_t in_list = e1.find("(1/2/3") + 4;
  const std::size_t in_section = e2.find("NFS Write");
  return {
      {how::append, HEADER.substr(0, 11)},             // after "# startlog"
      {how::append, HEADER.substr(11, 10)},            // mid-line
      {how::append, HEADER.substr(21) + "# begin\n"},  // after "# begin"
      {how::append, e0.substr(8, 2)},                  // after a separator
      {how::append, e0.substr(10)},                    // after "# end"
      {how::append, e1.substr(0, in_list)},            // mid-list
      {how::append, e1.substr(in_list)},
      {how::rename_rotation, e2.substr(0, in_section)},  // an entry cut by a rotation
      {how::append, e2.substr(in_section)},
      {how::copy_truncate, e3},
      // The rotated logs are removed once read, so that the file system may
      // give their inode numbers to the new metrics file.
      {how::rotation_removed, entry(7)},
      {how::rotation_removed, entry(8)},
      {how::remove_and_create, entry(4)},
      {how::append, entry(5) + "# endlog\n"},  // after "# endlog"
      {how::append, "# startlog\n" + entry(6)},
  };
}

TEST(ExportFollow, MetricsAreAlwaysThoseOfEverythingWrittenSoFar) {
  REQUIRE_TOOL("promtool");
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  const std::string metrics = dir.file("rpcsight.prom");
  // The log does not exist yet when the export starts.
  following_export run(dir, {"--format", "prom", "--files", "--output", metrics, log});
  const auto read_metrics = [&] { return log_figures(read_file(metrics)); };
  std::string written;
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, "", {"--format", "prom", "--files"})));
  int number = 0;
  for (const step& s : steps_of_a_rotated_log()) {
    ++number;
    switch (s.way) {
      case how::append:
        break;
      case how::rename_rotation:
        ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
        break;
      case how::rotation_removed:
        ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
        append(log, s.bytes);
        ASSERT_EQ(::unlink((log + ".1").c_str()), 0);
        break;
      case how::copy_truncate:
        ASSERT_EQ(run_command({"cp", log, log + ".2"}).exit_status, 0);
        ASSERT_EQ(::truncate(log.c_str(), 0), 0);
        break;
      case how::remove_and_create:
        ASSERT_EQ(::unlink(log.c_str()), 0);
        break;
    }
    if (s.way != how::rotation_removed) append(log, s.bytes);
    written += s.bytes;
    SCOPED_TRACE("after step " + std::to_string(number) + ", " + std::to_string(written.size()) +
                 " bytes");
    ASSERT_TRUE(
        run.wait_for(read_metrics, one_shot(dir, written, {"--format", "prom", "--files"})));
  }
}

// The value of the sample `series` (name and labels as written) in a
// metrics text, or "-" when it is not there.
std::string value_of(const std::string& metrics, const std::string& series) {
  const std::size_t at = metrics.find("\n" + series + " ");
  if (at == std::string::npos) return "-";
  const std::size_t start = at + series.size() + 2;
  return metrics.substr(start, metrics.find('\n', start) - start);
}

// The follower's health from its first write on: the log missing, then
// there, rotated, truncated and removed, each seen in the metrics with the
// bytes read and the last entry's date.
TEST(ExportFollow, HealthFiguresTellWhatTheFollowerSaw) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  const std::string metrics = dir.file("rpcsight.prom");
  const long long before = static_cast<long long>(std::time(nullptr));
  following_export run(dir, {"--format", "prom", "--output", metrics, log});
  const auto health = [&] {
    const std::string text = read_file(metrics);
    std::string seen;
    for (const char* series :
         {"rpcsight_export_log_readable", "rpcsight_export_rotations_total",
          "rpcsight_export_truncations_total", "rpcsight_export_read_bytes_total",
          "rpcsight_export_errors_total", "rpcsight_last_entry_timestamp_seconds"}) {
      seen += std::string(series) + "=" + value_of(text, series) + "\n";
    }
    return seen;
  };
  const auto expected = [](int readable, int rotations, int truncations, std::size_t bytes,
                           long long last) {
    return "rpcsight_export_log_readable=" + std::to_string(readable) +
           "\nrpcsight_export_rotations_total=" + std::to_string(rotations) +
           "\nrpcsight_export_truncations_total=" + std::to_string(truncations) +
           "\nrpcsight_export_read_bytes_total=" + std::to_string(bytes) +
           "\nrpcsight_export_errors_total=0\nrpcsight_last_entry_timestamp_seconds=" +
           std::to_string(last) + "\n";
  };
  // The dates of entries 0 to 2, in the local time zone.
  const auto date_of = [](int n) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 12;
    t.tm_sec = n * 10;
    t.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&t));
  };
  ASSERT_TRUE(run.wait_for(health, expected(0, 0, 0, 0, 0)));
  const long long started =
      std::stoll(value_of(read_file(metrics), "rpcsight_export_start_time_seconds"));
  EXPECT_GE(started, before);
  EXPECT_LE(started, static_cast<long long>(std::time(nullptr)));

  const std::string first = HEADER + entry(0);
  append(log, first);
  ASSERT_TRUE(run.wait_for(health, expected(1, 0, 0, first.size(), date_of(0))));
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  append(log, entry(1));
  std::size_t bytes = first.size() + entry(1).size();
  ASSERT_TRUE(run.wait_for(health, expected(1, 1, 0, bytes, date_of(1))));
  ASSERT_EQ(::truncate(log.c_str(), 0), 0);
  append(log, entry(2));
  bytes += entry(2).size();
  ASSERT_TRUE(run.wait_for(health, expected(1, 1, 1, bytes, date_of(2))));
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_TRUE(run.wait_for(health, expected(0, 1, 1, bytes, date_of(2))));
  // The start time stays that of the run.
  EXPECT_EQ(value_of(read_file(metrics), "rpcsight_export_start_time_seconds"),
            std::to_string(started));
}

// CSV streams: a bucket's rows come as soon as the bucket closes, and the
// stream at each moment is a run's over the entries of the closed buckets.
TEST(ExportFollow, RowsOfEachBucketAreWrittenWhenItCloses) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  write_file(log, HEADER + entry(0));
  following_export run(dir, {"--format", "csv", "--bucket", "entry", log});
  const auto read_stream = [&] { return read_file(dir.file("stdout")); };
  const std::vector<std::string> words = {"--format", "csv", "--bucket", "entry"};
  // Only the header, while the first entry's bucket is open.
  ASSERT_TRUE(run.wait_for(read_stream, one_shot(dir, "", words)));
  std::string written = HEADER + entry(0);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("entry " + std::to_string(n));
    // The next entry's date closes the bucket of the one before.
    const std::string next = entry(n);
    const std::size_t dated = next.find("#\n# total") + 2;
    if (n == 2) {
      ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
    }
    append(log, next.substr(0, dated));
    // What a run over the log as it stands says of the buckets closed: the
    // seconds the first entry covers are known once the second is dated.
    char open[64];
    std::snprintf(open, sizeof open, ",2026-12-18T12:%02d:%02d,", n * 10 / 60, n * 10 % 60);
    std::string closed;
    std::istringstream rows(one_shot(dir, written + next.substr(0, dated), words));
    for (std::string row; std::getline(rows, row);) {
      if (row.find(open) == std::string::npos) closed += row + "\n";
    }
    ASSERT_TRUE(run.wait_for(read_stream, closed));
    append(log, next.substr(dated));
    written += next;
  }
  append(log, "# endlog\n");
  written += "# endlog\n";
  ASSERT_TRUE(run.wait_for(read_stream, one_shot(dir, written, words)));
}

TEST(ExportFollow, RefusesWhatCannotFollow) {
  temp_dir dir;
  write_file(dir.file("a.log"), HEADER + entry(0));
  ASSERT_EQ(run_command({"sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", dir.file("a.log")}).exit_status,
            0);
  struct row {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<row> rows = {
      {{"--format", "json"}, "--follow works with --format prom, csv, jsonl or text, not json"},
      {{"--format", "html"}, "--follow works with --format prom, csv, jsonl or text, not html"},
      {{"--format", "prom"},
       "--follow with --format prom needs --output, the file it keeps up to date"},
      {{"--format", "csv", "--output", dir.file("out.csv")},
       "--follow writes csv to standard output, as a stream, not to --output"},
      {{"--format", "text", "--output", dir.file("out.txt")},
       "--follow writes text to standard output, as a stream, not to --output"},
      {{"--format", "prom", "--output", dir.file("m.prom"), dir.file("a.log.gz")},
       "cannot follow \"" + dir.file("a.log.gz") +
           "\": it is gzip data, and only a plain log can be read as it grows"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    std::vector<std::string> words = {"--follow"};
    words.insert(words.end(), r.words.begin(), r.words.end());
    if (words.back().find(".gz") == std::string::npos) words.push_back(dir.file("a.log"));
    const tool_result result = run_export(words);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(export_program_path() + ": " + r.message + "\n", 0), 0u)
        << result.err;
  }
  EXPECT_FALSE(std::ifstream(dir.file("m.prom")).good());
}

// An older log that fails ends the run with its own message, before the
// followed log is waited on.
TEST(ExportFollow, EndsWithTheMessageOfAnOlderLogThatFails) {
  temp_dir dir;
  write_file(dir.file("a.log"), HEADER + entry(0));
  ASSERT_EQ(run_command({"sh", "-c", "printf '%s' \"$1\" | gzip | head -c 20 > \"$0\"",
                         dir.file("old.log.gz"), HEADER + entry(1)})
                .exit_status,
            0);
  const tool_result result =
      run_export({"--follow", "--format", "prom", "--output", dir.file("m.prom"),
                  dir.file("old.log.gz"), dir.file("a.log")});
  EXPECT_EQ(result.exit_status, 1);
  const std::string message = export_program_path() + ": error reading \"" +
                              dir.file("old.log.gz") + "\": unexpected end of compressed data\n";
  ASSERT_GE(result.err.size(), message.size());
  EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message) << result.err;
}

// With standard input the export reads until the writer closes it.
TEST(ExportFollow, ReadsStandardInputToItsEnd) {
  temp_dir dir;
  const std::string text = HEADER + entry(0) + entry(1) + "# endlog\n";
  write_file(dir.file("a.log"), text);
  const tool_result followed =
      run_command({"sh", "-c", "\"$0\" --follow --format jsonl --bucket entry < \"$1\"",
                   export_program_path(), dir.file("a.log")});
  EXPECT_EQ(followed.exit_status, 0) << followed.err;
  EXPECT_EQ(followed.out, one_shot(dir, text, {"--format", "jsonl", "--bucket", "entry"}));
}

}  // namespace
}  // namespace rpcsight_test
