// rpcsight-export --follow through what a log's writer, its rotation and an
// administrator do to it: a writer that flushes into the renamed log after
// the new one is there, the log's folder removed, renamed or replaced, a
// named pipe put at its name, standard input and named pipes followed until
// their writer closes them, and a rotation while the older logs are still
// being read. Each time, the metrics must come to be those of a run without
// --follow over everything written, in the order it was written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "following_export.h"
#include "run_tool.h"

namespace rpcsight_test {
namespace {

const std::vector<std::string> PROM = {"--format", "prom", "--files"};

std::vector<std::string> prom_into(const std::string& metrics, const std::string& log) {
  std::vector<std::string> words = PROM;
  words.insert(words.end(), {"--output", metrics, log});
  return words;
}

// A rotation that renames the log and makes the new file at once, while the
// monitor writes on into the renamed file until it reopens its log: an
// entry and a half, the half's rest then in the new file.
TEST(ExportFollowMoves, WaitsForTheWriterToMoveToTheNewFile) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  const std::string metrics = dir.file("rpcsight.prom");
  log_writer monitor(log);
  std::string written = HEADER + entry(0);
  monitor.write(written);
  following_export run(dir, prom_into(metrics, log));
  const auto read_metrics = [&] { return log_figures(read_file(metrics)); };
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  write_file(log, "");
  const std::string e2 = entry(2);
  const std::size_t half = e2.find("NFS Write");
  monitor.write(entry(1) + e2.substr(0, half));
  written += entry(1) + e2.substr(0, half);
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
  monitor.reopen(log);
  monitor.write(e2.substr(half) + entry(3));
  written += e2.substr(half) + entry(3);
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
}

TEST(ExportFollowMoves, FindsItsFolderAgainWhenItIsRemovedRenamedOrReplaced) {
  struct row {
    const char* what;
    const char* folder;  // the log's, under the test's folder
    // Makes the log's folder anew, holding `bytes` in the log.
    std::function<void(const temp_dir&, const std::string& bytes)> move;
  };
  const auto make = [](const temp_dir& dir, const std::string& folder) {
    ASSERT_EQ(run_command({"mkdir", "-p", dir.file(folder)}).exit_status, 0);
  };
  const std::vector<row> rows = {
      {"removed", "logs",
       [&](const temp_dir& dir, const std::string& bytes) {
         ASSERT_EQ(run_command({"rm", "-r", dir.file("logs")}).exit_status, 0);
         make(dir, "logs");
         append(dir.file("logs/rpcsight.log"), bytes);
       }},
      {"renamed", "logs",
       [&](const temp_dir& dir, const std::string& bytes) {
         ASSERT_EQ(::rename(dir.file("logs").c_str(), dir.file("logs.old").c_str()), 0);
         make(dir, "logs");
         append(dir.file("logs/rpcsight.log"), bytes);
       }},
      {"replaced by a folder that holds the log already", "logs",
       [&](const temp_dir& dir, const std::string& bytes) {
         make(dir, "new");
         append(dir.file("new/rpcsight.log"), bytes);
         ASSERT_EQ(run_command({"rm", "-r", dir.file("logs")}).exit_status, 0);
         ASSERT_EQ(::rename(dir.file("new").c_str(), dir.file("logs").c_str()), 0);
       }},
      {"removed with the folder above it", "var/logs",
       [&](const temp_dir& dir, const std::string& bytes) {
         ASSERT_EQ(run_command({"rm", "-r", dir.file("var")}).exit_status, 0);
         make(dir, "var");
         make(dir, "var/logs");
         append(dir.file("var/logs/rpcsight.log"), bytes);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    make(dir, r.folder);
    const std::string log = dir.file(std::string(r.folder) + "/rpcsight.log");
    const std::string metrics = dir.file("rpcsight.prom");
    std::string written = HEADER + entry(0);
    write_file(log, written);
    following_export run(dir, prom_into(metrics, log));
    const auto read_metrics = [&] { return log_figures(read_file(metrics)); };
    ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
    r.move(dir, entry(1));
    written += entry(1);
    ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
    append(log, entry(2));
    written += entry(2);
    ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
  }
}

// The metrics follow a stream as it comes, and are written once more when
// its writer closes it; the run then ends with 0.
TEST(ExportFollowMoves, FollowsStandardInputAndNamedPipesUntilTheirWriterCloses) {
  for (const std::string name : {"-", "/dev/stdin", "named pipe"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    const std::string metrics = dir.file("rpcsight.prom");
    int ends[2] = {-1, -1};
    std::string log = name;
    if (name == "named pipe") {
      log = dir.file("rpcsight.fifo");
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // the export holds no writer
    }
    following_export run(dir, prom_into(metrics, log), ends[0]);
    if (ends[0] >= 0) ::close(ends[0]);
    const int writer = ends[1] >= 0 ? ends[1] : ::open(log.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::string written;
    for (const std::string& part : {HEADER + entry(0), entry(1), entry(2) + "# endlog\n"}) {
      ASSERT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
      written += part;
      ASSERT_TRUE(run.wait_for([&] { return log_figures(read_file(metrics)); },
                               one_shot(dir, written, PROM)));
    }
    ::close(writer);
    EXPECT_EQ(run.wait_for_end(), 0) << read_file(dir.file("stderr"));
    EXPECT_EQ(log_figures(read_file(metrics)), one_shot(dir, written, PROM));
  }
}

// A named pipe put at the log's name is not opened, which would wait for a
// writer, but told of; the regular file put there after it is followed.
TEST(ExportFollowMoves, WaitsForARegularFileWhereANamedPipeIsPutAtTheName) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  const std::string metrics = dir.file("rpcsight.prom");
  std::string written = HEADER + entry(0);
  write_file(log, written);
  following_export run(dir, prom_into(metrics, log));
  const auto read_metrics = [&] { return log_figures(read_file(metrics)); };
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  ASSERT_TRUE(run.wait_to_say(
      "\"" + log + "\" is a named pipe, not a regular file: waiting for a regular file"));
  write_file(dir.file("next.log"), entry(1));
  ASSERT_EQ(::rename(dir.file("next.log").c_str(), log.c_str()), 0);
  written += entry(1);
  ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, written, PROM)));
}

// The followed log is opened with the older ones, before they are read: a
// rotation while an older log, a pipe here, is still being read loses
// nothing of it.
TEST(ExportFollowMoves, KeepsTheFollowedLogThroughARotationWhileTheOlderLogsAreRead) {
  temp_dir dir;
  const std::string older = dir.file("older.fifo");
  const std::string log = dir.file("rpcsight.log");
  const std::string metrics = dir.file("rpcsight.prom");
  ASSERT_EQ(::mkfifo(older.c_str(), 0600), 0);
  write_file(log, entry(1));
  std::vector<std::string> words = PROM;
  words.insert(words.end(), {"--output", metrics, older, log});
  following_export run(dir, words);
  const int writer = ::open(older.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string first = HEADER + entry(0);
  ASSERT_EQ(::write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_TRUE(run.wait_to_say("following \"" + log + "\""));
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  write_file(log, entry(2));
  ::close(writer);
  ASSERT_TRUE(run.wait_for([&] { return log_figures(read_file(metrics)); },
                           one_shot(dir, first + entry(1) + entry(2), PROM)));
}

}  // namespace
}  // namespace rpcsight_test
