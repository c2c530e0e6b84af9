// Whole reports through the real program: every tests/golden/NAME.log is
// summarized with the words of NAME.args (default "LOG", the log's path)
// and must print exactly NAME.expected and exit with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> golden_cases() {
  std::vector<std::string> names;
  std::error_code missing;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(source_path("tests/golden"), missing)) {
    if (entry.path().extension() == ".log") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, PrintsTheExpectedReport) {
  const std::string base = source_path("tests/golden/" + GetParam());
  std::string args_text = fs::exists(base + ".args") ? read_file(base + ".args") : "LOG";
  std::vector<std::string> words;
  std::istringstream split(args_text);
  for (std::string word; split >> word;) words.push_back(word == "LOG" ? base + ".log" : word);

  tool_result result = run_report(words);
  std::string expected = read_file(base + ".expected");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out == expected) << first_difference(expected, result.out);
}

INSTANTIATE_TEST_SUITE_P(Logs, GoldenTest, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(SampleLog, GivesAFullReport) {
  tool_result result = run_report({"-v", source_path("examples/sample.log")});
  EXPECT_EQ(result.exit_status, 0);
  // A summary page and three breakdown pages.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\f'), 4);
}

}  // namespace
}  // namespace rpcsight_test
