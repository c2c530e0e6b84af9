// The bash completion of both programs, run in bash with bash-completion as
// a user's shell runs it: the options, the words they take, and files.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

// bash-completion's own functions, where its package put them.
std::string bash_completion_script() {
  // The query prints one line, so the text up to its line feed is the folder: "/usr/share\n"
  // becomes "/usr/share". Without a line feed, find gives npos and substr keeps the whole output.
  tool_result datadir = run_command({"pkg-config", "--variable=datadir", "bash-completion"});
  std::string folder = datadir.out.substr(0, datadir.out.find('\n'));
  // A failed query and an empty answer both fall back to the usual prefix; an empty folder would
  // otherwise make the path start at the root.
  if (datadir.exit_status != 0 || folder.empty()) folder = "/usr/share";
  return folder + "/bash-completion/bash_completion";
}

// What completing the last of `words` offers, in `folder`, as bash splits
// the command line `line` into them.
std::set<std::string> completions(const std::string& folder, const std::string& line,
                                  const std::vector<std::string>& words) {
  // Bash numbers the arguments from $1: the bash-completion script, the program's completion file,
  // the folder and the line. After `shift 4` only the words are left, and the last is the one
  // being completed. The function's name comes from the command with each hyphen made an
  // underscore, so rpcsight-export calls _rpcsight_export. It gets the command, the current word
  // and the previous one, as bash itself passes them, so `words` needs at least two entries.
  const std::string script =
      "source \"$1\" && source \"$2\" && cd \"$3\" || exit 1\n"
      "COMP_LINE=$4; shift 4\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_POINT=${#COMP_LINE}\n"
      "\"_${1//-/_}\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // The "bash" after the script becomes $0, which keeps the numbering above right. The first of
  // `words` names both the completion file and the function to call.
  std::vector<std::string> argv = {"bash",
                                   "--norc",
                                   "--noprofile",
                                   "-c",
                                   script,
                                   "bash",
                                   bash_completion_script(),
                                   source_path("packaging/completions/" + words.front()),
                                   folder,
                                   line};
  // Each word stays an argument of its own, so an empty last word, the cursor after a space, still
  // counts as the word to complete.
  argv.insert(argv.end(), words.begin(), words.end());
  const tool_result result = run_command(argv);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::set<std::string> offered;
  std::istringstream lines(result.out);
  for (std::string word; std::getline(lines, word);) {
    // With nothing offered, printf still writes one empty line; skipping it makes that case the
    // empty set.
    if (!word.empty()) offered.insert(word);
  }
  return offered;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("bash");
    // Skipping or failing here in SetUp also keeps the test's body from running.
    if (!fs::is_regular_file(bash_completion_script())) {
      if (in_ci()) FAIL() << "bash-completion is not installed, and CI needs it";
      GTEST_SKIP() << "bash-completion is not installed";
    }
    // The names are chosen by their beginnings: "r" fits three files, "n" one, and "l" only the
    // folder made below.
    for (const char* name : {"r.log", "r.log.1", "r.log.2.gz", "notes.txt"}) {
      write_file(dir_.file(name), "");
    }
    fs::create_directory(dir_.file("logs"));
  }

  std::set<std::string> offered(const std::string& line, const std::vector<std::string>& words) {
    return completions(dir_.path(), line, words);
  }

  temp_dir dir_;
};

using offers = std::set<std::string>;

TEST_F(Completion, OfferTheExportsOptionsTheirWordsAndFiles) {
  if (export_program_path().empty()) GTEST_SKIP() << "rpcsight-export is not built";
  const struct {
    std::string line;
    // The words as bash splits them: "=" is a word of its own, so --format=c arrives as three
    // words after the command.
    std::vector<std::string> words;
    offers expected;
  } rows[] = {
      {"rpcsight-export --fo", {"rpcsight-export", "--fo"}, {"--format", "--follow"}},
      {"rpcsight-export --format ",
       {"rpcsight-export", "--format", ""},
       {"json", "jsonl", "csv", "prom", "html", "text"}},
      {"rpcsight-export --format j", {"rpcsight-export", "--format", "j"}, {"json", "jsonl"}},
      {"rpcsight-export --format=c", {"rpcsight-export", "--format", "=", "c"}, {"csv"}},
      {"rpcsight-export --bucket 1",
       {"rpcsight-export", "--bucket", "1"},
       {"10m", "1h", "1d", "1w", "1mo"}},
      {"rpcsight-export --since y", {"rpcsight-export", "--since", "y"}, {"yesterday"}},
      {"rpcsight-export --top ", {"rpcsight-export", "--top", ""}, {}},
      {"rpcsight-export --output n", {"rpcsight-export", "--output", "n"}, {"notes.txt"}},
      {"rpcsight-export --bucket 1h r",
       {"rpcsight-export", "--bucket", "1h", "r"},
       {"r.log", "r.log.1", "r.log.2.gz"}},
      {"rpcsight-export --files l", {"rpcsight-export", "--files", "l"}, {"logs"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(offered(row.line, row.words), row.expected);
  }
}

// Every option the export's help lists is offered, so that the completion
// cannot fall behind the options.
TEST_F(Completion, OfferEveryOptionOfTheExportsHelp) {
  if (export_program_path().empty()) GTEST_SKIP() << "rpcsight-export is not built";
  const tool_result help = run_export({"--help"});
  ASSERT_EQ(help.exit_status, 0);
  offers options;
  std::istringstream words(help.out);
  for (std::string word; words >> word;) {
    // A help word can hold brackets or more than one option, so the search goes on after each "--"
    // it finds.
    for (std::size_t at = word.find("--"); at != std::string::npos; at = word.find("--", at + 2)) {
      std::size_t end = at + 2;
      while (end < word.size() && (std::isalnum(static_cast<unsigned char>(word[end])) != 0)) {
        ++end;
      }
      if (end > at + 2) options.insert(word.substr(at, end - at));
    }
  }
  // Without this check, a help text that yielded no options would let the loop below pass without
  // comparing anything.
  ASSERT_TRUE(options.count("--format") == 1 && options.count("--follow") == 1) << help.out;
  const offers all = offered("rpcsight-export --", {"rpcsight-export", "--"});
  for (const std::string& option : options) EXPECT_EQ(all.count(option), 1u) << option;
}

TEST_F(Completion, OfferTheReportsOptionsAndFiles) {
  const struct {
    std::string line;
    std::vector<std::string> words;
    offers expected;
  } rows[] = {
      {"rpcsight-report -", {"rpcsight-report", "-"}, {"-v", "-10", "-100", "-1000"}},
      {"rpcsight-report -1", {"rpcsight-report", "-1"}, {}},
      {"rpcsight-report -v r.log.", {"rpcsight-report", "-v", "r.log."}, {"r.log.1", "r.log.2.gz"}},
      {"rpcsight-report -100 ",
       {"rpcsight-report", "-100", ""},
       {"r.log", "r.log.1", "r.log.2.gz", "notes.txt", "logs"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(offered(row.line, row.words), row.expected);
  }
}

}  // namespace
}  // namespace rpcsight_test
