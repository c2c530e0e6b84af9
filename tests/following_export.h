// What the tests of rpcsight-export --follow share: a made-up log's
// entries, the export started in the background and stopped with the test,
// waits bounded by a deadline, and the output of a run without --follow to
// compare with. Nothing sleeps for a fixed time but between two looks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {

// One entry of a made-up log, ten seconds after the one before.
inline std::string entry(int n) {
  char date[64];
  std::snprintf(date, sizeof date, "Date: Fri Dec 18 %02d:%02d:%02d 2026\n", 12 + n / 360,
                n * 10 / 60 % 60, n * 10 % 60);
  const std::string count = std::to_string(100 + n);
  return "# begin\n#\n" + std::string(date) +
         "#\n# total packets     (network)  (to host)  (dropped)\n#\n"
         "Interval Packets:   2000 1000 " +
         std::to_string(n) +
         "\n#\n"
         "# packet counters       int   pct   total\n#\n"
         "NFS Read:                      " +
         count + "  10%        " + count +
         "\n"
         "NFS Write:                      50   5%         50\n#\n"
         "# nfs counters          int   pct   total\n#\n"
         "/export/home:                  " +
         count + "  70%        " + count + " (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/" +
         std::to_string(n) +
         ")\n#\n"
         "# file counters         int   pct   total\n#\n"
         "/export/home/f" +
         std::to_string(n % 3) +
         ":                 7   1%          7 (7)\n#\n"
         "# end\n";
}

inline const std::string HEADER =
    "# startlog\n#    Packets from: fileserver\n#    Packets to:   client\n";

inline void append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A writer that keeps its log open, as the monitor does, and writes into
// whatever file that is now.
class log_writer {
 public:
  explicit log_writer(const std::string& path) { reopen(path); }
  ~log_writer() { close(); }
  log_writer(const log_writer&) = delete;
  log_writer& operator=(const log_writer&) = delete;
  void reopen(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0) << path;
  }
  void write(const std::string& bytes) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What a run without --follow gives for `text`, up to its last line feed:
// a line not yet finished is not yet read.
inline std::string one_shot(const temp_dir& dir, const std::string& text,
                            const std::vector<std::string>& words) {
  const std::string log = dir.file("one-shot.log");
  const std::string read = text.substr(0, text.rfind('\n') + 1);
  write_file(log, read);
  std::vector<std::string> argv = words;
  argv.push_back(log);
  const tool_result result = run_export(argv);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // A stream of rows brings the peaks of a report when it is due, and so,
  // until the log's end-of-log marker, has none of the rows the end of
  // input brings.
  if (read.ends_with("# endlog\n") || result.out.find(",peak_") == std::string::npos) {
    return result.out;
  }
  std::string rows;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    if (line.find(",peak_") == std::string::npos && line.find(",busiest,") == std::string::npos) {
      rows += line + "\n";
    }
  }
  return rows;
}

// The counters of a Prometheus text, by series.
inline std::map<std::string, double> counters_of(const std::string& text) {
  std::map<std::string, double> counters;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.rfind(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    const std::string series = line.substr(0, space);
    if (series.find("_total") == std::string::npos) continue;
    counters[series] = std::stod(line.substr(space + 1));
  }
  return counters;
}

// The export started in the background, stopped with the test.
class following_export {
 public:
  // `input`, when not -1, becomes its standard input.
  following_export(const temp_dir& dir, const std::vector<std::string>& words, int input = -1)
      : dir_(dir) {
    start(words, input);
  }
  ~following_export() { stop(SIGTERM); }
  following_export(const following_export&) = delete;
  following_export& operator=(const following_export&) = delete;

  // Starts it again, its standard error after what it wrote before.
  void start(const std::vector<std::string>& words, int input = -1) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int out = ::open(dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (input >= 0) ::dup2(input, 0);
    std::vector<std::string> argv = {export_program_path(), "--follow"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }

  // Stops it with `signal` and waits for its end.
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Its exit status once it has ended by itself, within ten seconds; -1
  // when it did not.
  int wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the export did not end: " << read_file(dir_.file("stderr"));
    return -1;
  }

  // Waits until `read()` gives `expected`, for at most ten seconds; false,
  // with the difference reported, when it does not, or when the export
  // ended. `look`, when given, sees every text read on the way.
  bool wait_for(const std::function<std::string()>& read, const std::string& expected,
                const std::function<void(const std::string&)>& look = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      seen = read();
      if (look) look(seen);
      if (seen == expected) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ADD_FAILURE() << "the export ended: " << read_file(dir_.file("stderr"));
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << first_difference(expected, seen)
                  << "\nstandard error: " << read_file(dir_.file("stderr"));
    return false;
  }

  // Waits until its standard error holds `text`.
  bool wait_to_say(const std::string& text) {
    return wait_for(
        [&] {
          const std::string err = read_file(dir_.file("stderr"));
          return err.find(text) != std::string::npos ? text : err;
        },
        text);
  }

 private:
  const temp_dir& dir_;
  pid_t pid_ = -1;
};

}  // namespace rpcsight_test
