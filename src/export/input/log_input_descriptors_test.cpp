// The descriptors the input holds: only so many logs kept open, fewer
// under a low limit, and the others opened again in their turn.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/input/log_input.h"
#include "export/input/log_input_test.h"
#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight {
namespace {

using rpcsight_test::bzip2_of;
using rpcsight_test::compressor;
using rpcsight_test::gzip_of;
using rpcsight_test::log_text;
using rpcsight_test::lz4_of;
using rpcsight_test::on_path;
using rpcsight_test::read_file;
using rpcsight_test::run_command;
using rpcsight_test::skippable_frame;
using rpcsight_test::temp_dir;
using rpcsight_test::twice;
using rpcsight_test::with_xz_dictionary;
using rpcsight_test::write_file;
using rpcsight_test::xz_of;
using rpcsight_test::zstd_frame_with_window;
using rpcsight_test::zstd_of;
using namespace input_test;

TEST(LogInput, KeepsOnlySoManyLogsOpenAndReadsTheOthersIfTheyAreTheSame) {
  temp_dir dir;
  const std::size_t count = KEPT_OPEN_LOGS + 6;
  std::vector<std::string> paths;
  std::string all;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(dir.file("rpcsight.log." + std::to_string(count - i)));
    const std::string text = "log " + std::to_string(i) + "\n";
    write_file(paths.back(), i % 2 == 0 ? text : gzip_of(text));
    all += text;
  }
  {
    const std::size_t before = open_descriptors();
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    EXPECT_EQ(open_descriptors(), before + KEPT_OPEN_LOGS);
    // A log kept open is read as it was found, though rotated away since.
    std::filesystem::rename(paths[0], dir.file("rotated"));
    write_file(paths[0], "not this\n");
    EXPECT_EQ(read_all(in).bytes, all);
    EXPECT_EQ(open_descriptors(), before);
  }
  // One closed again after its check must be the same file when its turn
  // comes.
  {
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    const std::string& late = paths[KEPT_OPEN_LOGS + 2];
    write_file(dir.file("new"), "another log\n");
    std::filesystem::rename(dir.file("new"), late);
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, -1);
    EXPECT_EQ(in.error_message(),
              "cannot open \"" + late + "\": replaced by another file since the run began");
    std::string expected;
    for (std::size_t i = 0; i < KEPT_OPEN_LOGS + 2; ++i)
      expected += "log " + std::to_string(i) + "\n";
    EXPECT_EQ(back.bytes, "not this\n" + expected.substr(expected.find('\n') + 1));
  }
  {
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    std::filesystem::remove(paths.back());
    EXPECT_EQ(read_all(in).end, -1);
    EXPECT_EQ(in.error_message(),
              "cannot open \"" + paths.back() + "\": No such file or directory");
  }
}

// Under a low limit on descriptors, fewer logs are kept open, so that the
// run still has the descriptors it needs; the named pipes among them stay
// open whatever the limit, and the regular logs give way to them.
TEST(LogInput, KeepsOpenOnlyWhatTheDescriptorLimitLeavesRoomFor) {
  temp_dir dir;
  std::vector<std::string> paths;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(dir.file("rpcsight.log." + std::to_string(40 - i)));
    const std::string text = "log " + std::to_string(i) + "\n";
    write_file(paths.back(), i % 2 == 0 ? text : gzip_of(text));
    all += text;
  }
  std::vector<std::string> pipes;
  for (int i = 0; i < 2; ++i) {
    pipes.push_back(dir.file("pipe" + std::to_string(i)));
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    paths.push_back(pipes.back());
    all += "pipe " + std::to_string(i) + "\n";
  }
  // Room for four logs beyond the descriptors left free.
  constexpr std::size_t ROOM = 4;
  EXPECT_EXIT(
      {
        // Each pipe's writer waits for the reader to open it.
        for (std::size_t i = 0; i < pipes.size(); ++i) {
          if (::fork() == 0) {
            const int fd = ::open(pipes[i].c_str(), O_WRONLY | O_CLOEXEC);
            const std::string text = "pipe " + std::to_string(i) + "\n";
            std::_Exit(
                fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
          }
        }
        // A new descriptor is the lowest free one below the limit, so the
        // ones in use above it (the test runner may hold some) leave the
        // room below it as it is. The listing counts its own descriptor.
        const std::size_t low = 64;
        const std::size_t before = open_descriptors(low) - 1;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = before + DESCRIPTORS_LEFT_FREE + ROOM;
        if (limit.rlim_cur > low) std::_Exit(3);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
        log_input in(paths);
        bool good = in.open_all();
        // Two regular logs and the two pipes.
        const std::size_t kept = open_descriptors(low) - 1 - before;
        good = good && kept == ROOM;
        const read_back back = read_all(in);
        good = good && back.end == 0 && back.bytes == all;
        std::fprintf(stderr, "%zu logs kept open; %s\n", kept, in.error_message().c_str());
        std::_Exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The whole run, as an administrator's job with a low limit runs it: the
// output file and the spool find their descriptors.
TEST(LogInput, ManyLogsReadUnderALowDescriptorLimit) {
  temp_dir dir;
  std::vector<std::string> words = {"--bucket", "1h", "--output"};
  std::string logs;
  for (int i = 0; i < 40; ++i) {
    const std::string path = dir.file("rpcsight.log." + std::to_string(40 - i));
    // One entry an hour, in the order written: from the oldest log on.
    char date[32];
    std::snprintf(date, sizeof date, "Fri Dec %d %02d:00:00 2026", 18 + i / 24, i % 24);
    const std::string text =
        "# startlog\n# begin\n#\nDate: " + std::string(date) + "\n#\n# end\n# endlog\n";
    write_file(path, i % 2 == 0 ? text : gzip_of(text));
    logs += " \"" + path + "\"";
  }
  const std::string expected_run = "exec \"$0\" --bucket 1h --output \"$1/expected.json\"" + logs;
  ASSERT_EQ(
      run_command({"sh", "-c", expected_run, rpcsight_test::export_program_path(), dir.path()})
          .exit_status,
      0);
  const rpcsight_test::tool_result limited = run_command(
      {"sh", "-c", "ulimit -n 20 && exec \"$0\" --bucket 1h --output \"$1/out.json\"" + logs,
       rpcsight_test::export_program_path(), dir.path()});
  EXPECT_EQ(limited.exit_status, 0) << limited.err;
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(read_file(dir.file("out.json")), read_file(dir.file("expected.json")));
}

}  // namespace
}  // namespace rpcsight
