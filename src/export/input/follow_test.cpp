// The follower read in the test process: appends through every kind of
// rotation, a log that comes late, a link's folder, what it tells of each
// change, and a file its check refuses.
#include "export/input/follow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight {
namespace {

using rpcsight_test::read_file;
using rpcsight_test::temp_dir;
using rpcsight_test::write_file;

void append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Reads a followed log to the end of a script: each time the follower has
// caught up, the next step changes the files, as the monitor and a log
// rotation would; once the steps are done the stream is ended. No thread
// and no sleep: the follower's own wait is what is tested.
std::string follow(const std::string& path, const std::string& before,
                   const std::vector<std::function<void()>>& steps, int* catch_ups = nullptr,
                   std::string* message = nullptr, std::vector<std::string>* told = nullptr,
                   follow_health* health = nullptr) {
  string_source older(before);
  std::size_t next = 0;
  followed_log::hooks hooks;
  hooks.caught_up = [&]() -> std::string {
    if (catch_ups != nullptr) ++*catch_ups;
    if (next == steps.size()) return "done";
    steps[next++]();
    return "";
  };
  hooks.refuse = [](const char* bytes, std::size_t size) -> std::string {
    return size > 0 && bytes[0] == '\x1f' ? "compressed" : "";
  };
  hooks.tell = [&](const std::string& line) {
    if (told != nullptr) told->push_back(line);
  };
  followed_log log(older, path, hooks);
  std::string stream;
  char buffer[7];  // small, so that reads end anywhere
  for (;;) {
    const ssize_t n = log.read(buffer, sizeof buffer);
    if (n <= 0) break;
    stream.append(buffer, static_cast<std::size_t>(n));
  }
  if (message != nullptr) *message = log.error_message();
  if (health != nullptr) *health = log.health();
  return stream;
}

TEST(FollowedLog, ReadsAppendsThroughEveryKindOfRotation) {
  struct row {
    const char* what;
    std::function<std::vector<std::function<void()>>(const std::string& dir)> steps;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"appends that end anywhere",
       [](const std::string& dir) -> std::vector<std::function<void()>> {
         const std::string log = dir + "/rpcsight.log";
         return {[=] { append(log, "# begin\n# e"); }, [=] { append(log, "nd\n"); },
                 [=] { append(log, "x"); }};
       },
       "start\n# begin\n# end\nx"},
      {"renamed away, the rest of the old file written, then a new one",
       [](const std::string& dir) -> std::vector<std::function<void()>> {
         const std::string log = dir + "/rpcsight.log";
         return {[=] {
                   ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
                   append(log + ".1", "old tail\n");
                   append(log, "new\n");
                 },
                 [=] { append(log, "more\n"); }};
       },
       "start\nold tail\nnew\nmore\n"},
      {"copied and truncated",
       [](const std::string& dir) -> std::vector<std::function<void()>> {
         const std::string log = dir + "/rpcsight.log";
         return {[=] {
           ASSERT_EQ(::truncate(log.c_str(), 0), 0);
           append(log, "cut\n");
         }};
       },
       "start\ncut\n"},
      {"removed and made again",
       [](const std::string& dir) -> std::vector<std::function<void()>> {
         const std::string log = dir + "/rpcsight.log";
         return {[=] {
           ASSERT_EQ(::unlink(log.c_str()), 0);
           append(log, "again\n");
         }};
       },
       "start\nagain\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir.file("rpcsight.log"), "start\n");
    EXPECT_EQ(follow(dir.file("rpcsight.log"), "", r.steps(dir.path())), r.expected);
  }
}

// The older logs come first, and a log that is not there yet is waited for,
// as one removed or renamed away is until a new one comes under its name.
TEST(FollowedLog, WaitsForALogThatComesLateAfterTheOlderOnes) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  int catch_ups = 0;
  EXPECT_EQ(follow(log, "older\n", {[&] { append(log, "late\n"); }}, &catch_ups), "older\nlate\n");
  EXPECT_EQ(catch_ups, 2);
}

// Caught up is told once for every time something new was read, not for
// every event that woke the follower.
TEST(FollowedLog, TellsOfBeingCaughtUpOnceForEveryChange) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  write_file(log, "");
  int catch_ups = 0;
  const std::string other = dir.file("other.log");
  follow(log, "",
         {[&] {
            append(other, "noise\n");  // another file of the folder
            ::chmod(log.c_str(), 0600);
            append(log, "a\n");
          },
          [&] { append(log, "b\n"); }},
         &catch_ups);
  EXPECT_EQ(catch_ups, 3);
}

// A log named through a symbolic link is rotated where the link leads: the
// new file there is waited for, though nothing changes in the link's own
// folder. The alarm bounds the wait, should the follower never wake.
TEST(FollowedLog, FollowsARotationInTheFolderALinkLeadsTo) {
  temp_dir dir;
  ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0755), 0);
  const std::string target = dir.file("data/real.log");
  write_file(target, "start\n");
  ASSERT_EQ(::symlink("data/real.log", dir.file("rpcsight.log").c_str()), 0);
  ::alarm(20);
  const std::string stream =
      follow(dir.file("rpcsight.log"), "",
             {[&] {
                ASSERT_EQ(::rename(target.c_str(), (target + ".1").c_str()), 0);
                append(target + ".1", "old tail\n");
              },
              [&] { append(target, "new\n"); }});
  ::alarm(0);
  EXPECT_EQ(stream, "start\nold tail\nnew\n");
}

// Each change is told once, for the journal, and counted in the health: the
// log removed, a named pipe put at its name, a new file there, and that
// file truncated.
TEST(FollowedLog, TellsOfEachChangeOnce) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  write_file(log, "start\n");
  std::vector<std::string> told;
  follow_health health;
  const std::string stream = follow(log, "",
                                    {[&] { ASSERT_EQ(::unlink(log.c_str()), 0); },
                                     [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
                                     [&] {
                                       ASSERT_EQ(::unlink(log.c_str()), 0);
                                       append(log, "new\n");
                                     },
                                     [&] {
                                       ASSERT_EQ(::truncate(log.c_str(), 0), 0);
                                       append(log, "cut\n");
                                     }},
                                    nullptr, nullptr, &told, &health);
  EXPECT_EQ(stream, "start\nnew\ncut\n");
  const std::string name = "\"" + log + "\"";
  EXPECT_EQ(told, (std::vector<std::string>{
                      name + " is not there: waiting for it",
                      name + " is a named pipe, not a regular file: waiting for a regular file",
                      name + " was rotated: reading the new file from its start",
                      name + " was truncated: reading it again from its start",
                  }));
  EXPECT_EQ(health.rotations, 1u);
  EXPECT_EQ(health.truncations, 1u);
  EXPECT_EQ(health.errors, 1u);
  EXPECT_TRUE(health.log_readable);
  EXPECT_EQ(health.bytes_read, stream.size());
}

TEST(FollowedLog, RefusesAFileItsCheckRefuses) {
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  write_file(log, "\x1f\x8b compressed");
  std::string message;
  EXPECT_EQ(follow(log, "", {}, nullptr, &message), "");
  EXPECT_EQ(message, "compressed");
}

}  // namespace
}  // namespace rpcsight
