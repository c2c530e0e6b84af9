// rpcsight-export on input that is not what it reads: files that are no
// monitor log, and no log named with a terminal for standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight_test {
namespace {

const std::string LOG =
    "# startlog\n#    Packets from: fileserver\n#    Packets to:   client7\n"
    "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n"
    "# total packets     (network)  (to host)  (dropped)\n#\nInterval Packets:   4000 2000 4\n#\n"
    "# nfs counters          int   pct   total\n#\n/export/home:  500  83%  500 (0/200)\n"
    "/export/src:  100  17%  100 (0/50)\n#\n# end\n# endlog\n";

// Bytes that no text holds, with a line feed now and then.
std::string binary_bytes() {
  std::mt19937 random(28);
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(random() % 256);
  return bytes;
}

// A file that holds some bytes and not one line of a log fails the run,
// which names it once and leaves the output as it was, wherever the file
// comes among the logs and however it is compressed. An empty log is a
// log, and so is one that goes on with a section the log before began.
TEST(ExportInput, AFileThatIsNoLogIsAnErrorThatNamesIt) {
  temp_dir dir;
  write_file(dir.file("good.log"), LOG);
  const std::size_t in_section = LOG.find("/export/src");
  write_file(dir.file("head.log"), LOG.substr(0, in_section));
  write_file(dir.file("tail.log"), LOG.substr(in_section, LOG.find("#\n# end") - in_section));
  write_file(dir.file("empty.log"), "");
  write_file(dir.file("README"), "rpcsight\n========\n\nRead the manual.\n# Install\n");
  write_file(dir.file("page.html"),
             "<!DOCTYPE html>\n<html><head><title>#</title></head>\n<body>\n<p>#</p>\n</body>\n");
  write_file(dir.file("binary"), binary_bytes());
  write_file(dir.file("README.gz"), gzip_of(read_file(dir.file("README"))));
  write_file(dir.file("cut.log.xz"), xz_of(LOG).substr(0, 40));
  write_file(dir.file("lines.txt"), "\n\n \n");
  const std::string not_a_log = "\": not a monitor log\n";
  const struct {
    std::vector<std::string> logs;
    std::string message;  // empty: the run succeeds
  } rows[] = {
      {{"README"}, "error reading \"" + dir.file("README") + not_a_log},
      {{"page.html"}, "error reading \"" + dir.file("page.html") + not_a_log},
      {{"binary"}, "error reading \"" + dir.file("binary") + not_a_log},
      {{"README.gz"}, "error reading \"" + dir.file("README.gz") + not_a_log},
      {{"lines.txt"}, "error reading \"" + dir.file("lines.txt") + not_a_log},
      {{"cut.log.xz"},
       "error reading \"" + dir.file("cut.log.xz") + "\": unexpected end of compressed data\n"},
      {{"good.log", "README", "good.log"}, "error reading \"" + dir.file("README") + not_a_log},
      {{"empty.log"}, ""},
      {{"good.log", "empty.log"}, ""},
      {{"head.log", "tail.log"}, ""},
  };
  const std::string old_output = "the output of an earlier run\n";
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.logs));
    write_file(dir.file("out.json"), old_output);
    std::vector<std::string> words = {"--output", dir.file("out.json")};
    for (const std::string& log : row.logs) words.push_back(dir.file(log));
    const tool_result result = run_export(words);
    if (row.message.empty()) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_NE(read_file(dir.file("out.json")), old_output);
      continue;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, export_program_path() + ": " + row.message);
    EXPECT_EQ(read_file(dir.file("out.json")), old_output);
  }
  // Standard input is judged alike, as a whole.
  const tool_result piped =
      run_command({"sh", "-c", "exec \"$0\" < \"$1\"", export_program_path(), dir.file("README")});
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_EQ(piped.err,
            export_program_path() + ": error reading standard input: not a monitor log\n");
}

// A log made by the lz4 and zstd tools after a skippable frame of 100
// bytes or of 200 KiB reads as the plain log, from a file or a pipe; past
// 1 MiB of skippable frames it is refused.
TEST(ExportInput, SkippableFramesOfAnyLengthWithinTheLimitAreLookedPast) {
  for (const char* tool : {"lz4", "zstd"}) REQUIRE_TOOL(tool);
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  const std::string expected = run_export({dir.file("a.log")}).out;
  ASSERT_NE(expected, "");
  for (const char* tool : {"lz4", "zstd"}) {
    const tool_result made = run_command(
        {"sh", "-c", std::string(tool) + " -q -c \"$0\" > \"$0.c\"", dir.file("a.log")});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string compressed = read_file(dir.file("a.log.c"));
    for (const std::size_t size : {std::size_t{100}, std::size_t{200} << 10}) {
      SCOPED_TRACE(std::string(tool) + " after " + std::to_string(size) + " bytes");
      write_file(dir.file("log"), skippable_frame(std::string(size - 8, 's'), 7) + compressed);
      const tool_result file = run_export({dir.file("log")});
      EXPECT_EQ(file.exit_status, 0) << file.err;
      EXPECT_EQ(file.out, expected);
      const tool_result piped = run_command(
          {"sh", "-c", "cat \"$1\" | exec \"$0\"", export_program_path(), dir.file("log")});
      EXPECT_EQ(piped.exit_status, 0) << piped.err;
      EXPECT_EQ(piped.out, expected);
    }
  }
  write_file(dir.file("log"), skippable_frame(std::string(1 << 20, 's')) + lz4_of(LOG));
  const tool_result refused = run_export({dir.file("log")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, export_program_path() + ": error reading \"" + dir.file("log") +
                             "\": skippable frames of more than 1 MiB before its first frame\n");
}

// The export run on a pseudo-terminal for standard input, as a user who
// forgot the log's name runs it, and the other two on files.
tool_result export_on_terminal(const std::vector<std::string>& words) {
  temp_dir dir;
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> argv = {export_program_path()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // An export that waits for the terminal's input is given its end after
  // ten seconds, and fails the test by its exit status.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(terminal);
      terminal = -1;
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (terminal >= 0) ::close(terminal);
  tool_result result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(dir.file("out"));
  result.err = read_file(dir.file("err"));
  return result;
}

TEST(ExportInput, NoLogNamedWithATerminalForInputIsAUsageError) {
  temp_dir dir;
  const std::string message = export_program_path() +
                              ": no log named, and standard input is a terminal or a device: "
                              "name the logs, or - to read standard input\n";
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"--format", "csv"},
      {"--bucket", "1h", "--format", "jsonl"},
      {"--output", dir.file("out.json")},
      {"--follow", "--format", "jsonl"},
  };
  for (const std::vector<std::string>& words : rows) {
    SCOPED_TRACE(testing::PrintToString(words));
    const tool_result result = export_on_terminal(words);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
}

}  // namespace
}  // namespace rpcsight_test
