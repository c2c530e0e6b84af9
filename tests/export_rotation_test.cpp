// rpcsight-export on two weeks of rotated logs, as a user names them: by a
// shell glob, or in any other order. One rotation family is read oldest
// first; logs named out of the order they were written are read as named,
// with a warning that names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight_test {
namespace {

// One entry of a day's log, `n` hours into day `day` of December 2026.
std::string entry(int day, int n) {
  char date[64];
  std::snprintf(date, sizeof date, "Date: Tue Dec %02d %02d:00:00 2026\n", day, n);
  const std::string count = std::to_string(100 * day + n);
  return "# begin\n#\n" + std::string(date) +
         "#\n# total packets     (network)  (to host)  (dropped)\n#\n"
         "Interval Packets:   2000 1000 " +
         std::to_string(day) +
         "\n#\n# packet counters       int   pct   total\n#\n"
         "NFS Read:                      " +
         count + "  10%        " + count +
         "\n#\n# nfs counters          int   pct   total\n#\n"
         "/export/home:                  " +
         count + "  70%        " + count + " (1/2/3/" + std::to_string(day) + ")\n#\n# end\n";
}

// Day `day`'s log: three entries, the first day's after the start-of-log
// marker, which the monitor writes once, into the log it starts.
std::string day_log(int day, bool first) {
  std::string text =
      first ? "# startlog\n#    Packets from: server\n#    Packets to:   client\n" : "";
  for (int n = 0; n < 3; ++n) text += entry(day, 6 * n);
  return text;
}

// Every other rotated log compressed, in each of the formats read.
const std::function<std::string(std::string_view)> COMPRESSORS[] = {
    plain_of, gzip_of, plain_of, xz_of, zstd_of, plain_of, bzip2_of, lz4_of,
};

// Fifteen days: the base name holds the newest, each older day a rotated
// log named by `rotated_name(age)`, age 1 the day before.
struct family {
  std::vector<std::string> oldest_first;
  std::string all;  // their text, oldest first
};

family write_family(const temp_dir& dir, const std::function<std::string(int)>& rotated_name) {
  constexpr int DAYS = 15;
  family logs;
  for (int age = DAYS - 1; age >= 0; --age) {
    const int day = 1 + DAYS - 1 - age;
    const std::string text = day_log(day, age == DAYS - 1);
    const std::string path = dir.file(age == 0 ? "r.log" : rotated_name(age));
    write_file(path, age <= 1 ? text : COMPRESSORS[age % std::size(COMPRESSORS)](text));
    logs.oldest_first.push_back(path);
    logs.all += text;
  }
  return logs;
}

// The export of the whole text in one plain log: what reading the family
// oldest first must give.
std::string expected_of(const temp_dir& dir, const family& logs,
                        const std::vector<std::string>& words) {
  write_file(dir.file("all"), logs.all);
  std::vector<std::string> argv = words;
  argv.push_back(dir.file("all"));
  const tool_result result = run_export(argv);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.out;
}

tool_result export_of(const std::vector<std::string>& words, const std::vector<std::string>& logs) {
  std::vector<std::string> argv = words;
  argv.insert(argv.end(), logs.begin(), logs.end());
  return run_export(argv);
}

// Given by a shell glob, whose order puts the base first and .10 before
// .2, or in the reverse order, the logs are read oldest first.
TEST(ExportRotation, AFamilyIsReadOldestFirstWhateverTheOrderGiven) {
  const struct {
    const char* scheme;
    std::function<std::string(int)> name;
  } schemes[] = {
      {"numbered",
       [](int age) {
         const char* const suffixes[] = {"", ".gz", "", ".xz", ".zst", "", ".bz2", ".lz4"};
         return "r.log." + std::to_string(age) + suffixes[age % 8];
       }},
      {"dated",
       [](int age) {
         char name[64];
         const char* const suffixes[] = {"", ".gz", "", ".xz", ".zst", "", ".bz2", ".lz4"};
         std::snprintf(name, sizeof name, "r.log-202612%02d%s", 16 - age, suffixes[age % 8]);
         return std::string(name);
       }},
  };
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(scheme.scheme);
    temp_dir dir;
    const family logs = write_family(dir, scheme.name);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--bucket", "1d"}, {"--format", "csv", "--bucket", "entry"}}) {
      SCOPED_TRACE(words[1]);
      const std::string expected = expected_of(dir, logs, words);
      if (words[1] == "1d") {
        ASSERT_NE(expected.find("\"entries\":45,"), std::string::npos) << expected;
      }
      std::string quoted = "exec \"$0\"";
      for (const std::string& word : words) quoted += " " + word;
      const tool_result globbed =
          run_command({"sh", "-c", quoted + " \"$1\"/r.log*", export_program_path(), dir.path()});
      EXPECT_EQ(globbed.exit_status, 0) << globbed.err;
      EXPECT_EQ(globbed.err, "");
      EXPECT_TRUE(globbed.out == expected) << first_difference(expected, globbed.out);
      std::vector<std::string> reversed = logs.oldest_first;
      std::reverse(reversed.begin(), reversed.end());
      const tool_result backwards = export_of(words, reversed);
      EXPECT_EQ(backwards.exit_status, 0) << backwards.err;
      EXPECT_EQ(backwards.err, "");
      EXPECT_TRUE(backwards.out == expected) << first_difference(expected, backwards.out);
    }
  }
}

// Logs that are no family are read as named; where the dates go back from
// one to the next, a warning names both, once for the pair, and the run
// goes on.
TEST(ExportRotation, DatesThatGoBackAcrossLogsAreWarnedOfOncePerPair) {
  temp_dir dir;
  const std::string first = dir.file("monday.log"), second = dir.file("sunday.log"),
                    third = dir.file("tuesday.log");
  write_file(first, day_log(14, true) + entry(15, 0));
  write_file(second, day_log(13, false));
  write_file(third, gzip_of(day_log(15, false)));
  const tool_result result = export_of({}, {first, second, third, second});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string warning = export_program_path() + ": warning: the dates go back from \"" +
                              first + "\" to \"" + second +
                              "\" (2026-12-15T00:00:00, then 2026-12-13T00:00:00): are the logs "
                              "named in the order they were written?\n";
  const std::string again = export_program_path() + ": warning: the dates go back from \"" + third +
                            "\" to \"" + second +
                            "\" (2026-12-15T12:00:00, then 2026-12-13T00:00:00): are the logs "
                            "named in the order they were written?\n";
  EXPECT_EQ(result.err, warning + again);
  // Read as named: every entry counted, in one report.
  EXPECT_NE(result.out.find("\"entries\":13,"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"packets\":{\"network\":26000,"), std::string::npos) << result.out;

  // Dates that go back within one log are that log's own business.
  write_file(first, day_log(14, true) + entry(13, 0));
  EXPECT_EQ(export_of({}, {first}).err, "");
}

}  // namespace
}  // namespace rpcsight_test
