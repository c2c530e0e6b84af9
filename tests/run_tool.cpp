// Runs the real programs and other commands for the tests, with standard
// output captured, on a full disk or closed (run_tool.h).
#include "run_tool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace rpcsight_test {

std::string program_path() { return RPCSIGHT_BINARY; }

#ifdef RPCSIGHT_EXPORT_BINARY
std::string export_program_path() { return RPCSIGHT_EXPORT_BINARY; }
#else
std::string export_program_path() { return ""; }
#endif

std::string source_path(const std::string& relative) {
  return std::string(RPCSIGHT_SOURCE_DIR) + "/" + relative;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened comes back as an empty string, just as an empty one does.
  // run_command relies on this when the command's standard output was not captured and there is no
  // "out" file.
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rpcsight-test.XXXXXX").string();
  // mkdtemp replaces the six X's in the string itself, so it needs a buffer it can write to, and
  // afterwards the pattern is the folder's real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // The overload with an error code reports a failed removal without throwing, since an exception
  // leaving a destructor would end the test process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in the address is still zero, which tells the kernel to choose a free one;
  // getsockname then reads back the choice, in network byte order.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(address.sin_port);
}

std::string http_get(int port, const std::string& target) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // Where no socket could be made, s is -1 and connect fails on it as well, so the answer stays
  // empty.
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      // One read may bring only part of the answer, so reading goes on until the server closes the
      // connection. The request is HTTP/1.0 without keep-alive so that the close marks the end of
      // the body; a server that held the connection open would block this loop.
      for (ssize_t n; (n = ::read(s, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    }
  }
  ::close(s);
  if (answer.rfind("HTTP/1.0 200", 0) != 0 && answer.rfind("HTTP/1.1 200", 0) != 0) return "";
  const std::size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

bool on_path(const std::string& command) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    dir += '/';
    dir += command;
    if (access(dir.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

namespace {

// In the child about to run a command: a file system of one page in a
// mount namespace of the child's own, filled to the last byte, so that
// writing to `path` in it fails as on a full disk. Root makes the
// namespace directly; anyone else inside a user namespace of their own.
bool open_on_full_file_system(const std::string& folder, const std::string& path) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // The ids are taken before the new user namespace is entered: inside it, until the maps are
    // written, geteuid and getegid give the overflow ids instead of the real ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The fields are the id inside, the id outside and the length of the range: for user 1000 the
    // text is "0 1000 1", which makes that user root in the namespace and maps nobody else.
    const std::string uid_map = "0 " + std::to_string(uid) + " 1";
    const std::string gid_map = "0 " + std::to_string(gid) + " 1";
    // The order matters: without privileges outside, the kernel refuses a write to gid_map until
    // setgroups has been denied. Each map has to be written whole in a single write, so a short
    // one counts as failure.
    for (const auto& [file, text] :
         {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
          {"/proc/self/uid_map", uid_map},
          {"/proc/self/gid_map", gid_map}}) {
      const int fd = ::open(file, O_WRONLY);
      if (fd < 0) return false;
      const bool written =
          ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      if (!written) return false;
    }
  }
  // Without this, where the mounts are shared, the one made below would also show up in the
  // namespace the tests run in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mkdir(folder.c_str(), 0700) != 0) return false;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k") != 0) return false;
  const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  if (filler < 0) return false;
  const char page[4096] = {};
  // The first write takes the page and the next fails with ENOSPC, which ends the loop. Creating
  // the output file afterwards still succeeds, because an empty file needs no data page; only
  // writing to it fails.
  while (::write(filler, page, sizeof page) > 0) {
  }
  ::close(filler);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) return false;
  return ::dup2(out, 1) == 1;
}

}  // namespace

tool_result run_command(const std::vector<std::string>& argv, stdout_mode mode) {
  temp_dir capture;
  std::string out_path = capture.file("out");
  std::string err_path = capture.file("err");
  // Standard input is a file that holds nothing.
  write_file(capture.file("in"), "");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(capture.file("in").c_str(), O_RDONLY);
    dup2(in, 0);
    // Standard error is redirected before standard output is set up, so that the message about a
    // missing full file system reaches the result's err.
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    if (mode == stdout_mode::closed) {
      close(1);
    } else if (mode == stdout_mode::full_disk) {
      if (!open_on_full_file_system(capture.file("full"), capture.file("full/out"))) {
        const char message[] = "cannot make a full file system\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(FULL_DISK_UNAVAILABLE);
      }
    } else {
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    // execvp returns only when it fails. The child then leaves through _exit with 127, the shell's
    // status for a command not found, and runs no destructors: the one of its copy of `capture`
    // would delete the folder the parent is about to read.
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  tool_result result;
  // Just one of the two applies: a command that exits with 2 gives exit_status 2 and signal 0, one
  // killed by SIGKILL gives exit_status -1 and signal 9.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

tool_result run_report(const std::vector<std::string>& words, stdout_mode mode) {
  std::vector<std::string> argv{program_path()};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_command(argv, mode);
}

namespace {

// Every Prometheus text a test has the export write is also read by
// Prometheus's own checker, which knows the exposition format and its
// naming rules better than any test could restate them.
void expect_promtool_accepts(const std::vector<std::string>& words, const tool_result& result) {
  bool prom = false;
  std::string output;
  // The options are recognised only as two separate words; "--format=prom" in one word does not
  // start the check. Writing the bound as i + 1 keeps an empty list from wrapping around below
  // zero.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--format" && words[i + 1] == "prom") prom = true;
    if (words[i] == "--output") output = words[i + 1];
  }
  if (!prom || result.exit_status != 0) return;
  if (!on_path("promtool")) {
    if (in_ci()) ADD_FAILURE() << "promtool is not installed, and CI needs it";
    return;
  }
  temp_dir dir;
  std::string path = output;
  if (path.empty()) {
    path = dir.file("metrics.prom");
    write_file(path, result.out);
  }
  // The path is handed over as $0 and quoted, so the shell takes blanks or special characters in
  // it literally. The redirection replaces the empty standard input that run_command sets up.
  const tool_result check = run_command({"sh", "-c", "promtool check metrics < \"$0\"", path});
  EXPECT_EQ(check.exit_status, 0) << "promtool check metrics:\n" << check.out << check.err;
}

}  // namespace

tool_result run_export(const std::vector<std::string>& words, stdout_mode mode) {
  std::vector<std::string> argv{export_program_path()};
  argv.insert(argv.end(), words.begin(), words.end());
  tool_result result = run_command(argv, mode);
  expect_promtool_accepts(words, result);
  return result;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string la, lb;
  for (int line = 1;; ++line) {
    bool more_a = static_cast<bool>(std::getline(a, la));
    bool more_b = static_cast<bool>(std::getline(b, lb));
    // getline drops the newline, so "a\n" and "a" yield the same lines and end up here, as do two
    // equal texts.
    if (!more_a && !more_b) return "texts differ only in their last bytes";
    if (!more_a || !more_b || la != lb) {
      std::ostringstream message;
      message << "first difference at line " << line
              << "\n  expected: " << (more_a ? "\"" + la + "\"" : "<end>")
              << "\n  actual:   " << (more_b ? "\"" + lb + "\"" : "<end>");
      return message.str();
    }
  }
}

namespace {

// The follower's own families, which a run read once has not: they tell of
// the process, not of the log.
const char* const FOLLOWER_FAMILIES[] = {
    "rpcsight_export_start_time_seconds", "rpcsight_export_log_readable",
    "rpcsight_export_rotations_total",    "rpcsight_export_truncations_total",
    "rpcsight_export_read_bytes_total",   "rpcsight_export_errors_total"};

}  // namespace

std::string log_figures(const std::string& metrics) {
  std::string kept;
  std::size_t at = 0;
  while (at < metrics.size()) {
    const std::size_t end = metrics.find('\n', at);
    // The line keeps its newline, and a last line without one runs to the end of the text, so what
    // is kept is byte for byte as it was.
    const std::size_t next = end == std::string::npos ? metrics.size() : end + 1;
    const std::string_view line(metrics.data() + at, next - at);
    bool follower = false;
    for (const char* family : FOLLOWER_FAMILIES) {
      // The space or brace after the name makes the match exact: a family whose name merely begins
      // with one of these, such as one ending in "_errors_total_more", is kept.
      for (const std::string& prefix :
           {std::string(family) + " ", std::string(family) + "{",
            "# HELP " + std::string(family) + " ", "# TYPE " + std::string(family) + " "}) {
        follower = follower || line.starts_with(prefix);
      }
    }
    if (!follower) kept.append(line);
    at = next;
  }
  return kept;
}

}  // namespace rpcsight_test
