// Runs the real program, or another command, and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace rpcsight_test {

// How standard output is set up: captured, on a full file system (made in
// a private mount namespace, not the machine's own /dev/full), or closed.
enum class stdout_mode { capture, full_disk, closed };

// The exit status of a command run with stdout_mode::full_disk where no
// private mount namespace can be made.
inline constexpr int FULL_DISK_UNAVAILABLE = 125;

struct tool_result {
  int exit_status = -1;  // -1 when the command did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH if it has no slash) with no
// standard input.
tool_result run_command(const std::vector<std::string>& argv,
                        stdout_mode mode = stdout_mode::capture);

// Runs the program with the given words after its name.
tool_result run_report(const std::vector<std::string>& words,
                       stdout_mode mode = stdout_mode::capture);

// Runs rpcsight-export with the given words after its name.
tool_result run_export(const std::vector<std::string>& words,
                       stdout_mode mode = stdout_mode::capture);

std::string program_path();
// Empty where rpcsight-export is not built, its libraries being missing.
std::string export_program_path();
std::string source_path(const std::string& relative);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool on_path(const std::string& command);

// A local TCP port that was free a moment ago, for a server a test starts;
// -1 where none could be had.
int free_port();

// The body of GET `target` from 127.0.0.1:port; empty while nothing
// answers, or on any answer but 200.
std::string http_get(int port, const std::string& target);

// Whether the environment variable CI is "true".
bool in_ci();

// CI installs every tool the tests use, so there a missing one is a fault
// of its set-up and fails the test instead of skipping it. For test bodies.
#define REQUIRE_TOOL(tool)                                                   \
  do {                                                                       \
    if (!on_path(tool)) {                                                    \
      if (in_ci()) FAIL() << (tool) << " is not installed, and CI needs it"; \
      GTEST_SKIP() << (tool) << " is not installed";                         \
    }                                                                        \
  } while (false)

// Prometheus metrics without the follower's own families, which a run
// read once has not, for a comparison of the two.
std::string log_figures(const std::string& metrics);

// The first line where two texts differ, both versions shown, for failure
// messages of whole reports.
std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace rpcsight_test
