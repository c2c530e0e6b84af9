// The report's command line: every word read as the manual says.
#include "report/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpcsight {
namespace {

// Runs parse_command_line() over a table of command lines and compares every field of the options
// it returns. A row holds the words after the program name and the path, limit and verbose count
// they must leave, which are the defaults where no word sets them. The loop puts the same program
// name before each row's words, because parsing starts at the second word.
struct command_case {
  std::vector<const char*> words;  // after the program name
  std::string log_path;
  std::int32_t entry_limit;
  std::int32_t verbose;
};

TEST(ParseCommandLine, ReadsEveryWordAsDocumented) {
  // The two longest numbers show the cut to 32 bits, given a 64-bit long: 99999999999 less 23
  // times 4294967296 leaves 1215752191, and 4294967297 leaves 1.
  const command_case cases[] = {
      {{}, "rpcsight.log", -1, 0},
      {{"-v"}, "rpcsight.log", -1, 1},
      {{"-vv"}, "rpcsight.log", -1, 1},
      {{"-verbose", "-v"}, "rpcsight.log", -1, 2},
      {{"-20"}, "rpcsight.log", 20, 0},
      {{"-"}, "rpcsight.log", 0, 0},
      {{"-0"}, "rpcsight.log", 0, 0},
      {{"-x"}, "rpcsight.log", 0, 0},
      {{"--5"}, "rpcsight.log", -5, 0},
      {{"-12abc"}, "rpcsight.log", 12, 0},
      {{"- 7"}, "rpcsight.log", 7, 0},
      {{"-99999999999"}, "rpcsight.log", 1215752191, 0},
      {{"-4294967297"}, "rpcsight.log", 1, 0},
      {{"-20", "-3"}, "rpcsight.log", 3, 0},
      {{"a.log", "b.log"}, "b.log", -1, 0},
      {{"a.log", "-v", "-5", "b.log", "-v"}, "b.log", 5, 2},
      {{"v", "+3"}, "+3", -1, 0},
  };
  for (const command_case& c : cases) {
    std::vector<const char*> argv{"rpcsight-report"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::string shown;
    for (const char* word : c.words) shown += std::string(" ") + word;
    // All rows share the same checks, so the trace is what tells which command line failed.
    SCOPED_TRACE("words:" + shown);
    options opts = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(opts.program_name, "rpcsight-report");
    EXPECT_EQ(opts.log_path, c.log_path);
    EXPECT_EQ(opts.entry_limit, c.entry_limit);
    EXPECT_EQ(opts.verbose, c.verbose);
  }
}

}  // namespace
}  // namespace rpcsight
