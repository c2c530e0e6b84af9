// What the input's tests share: a whole input read back as its reads gave
// it, standard input as a pipe filled piece by piece, and a count of the
// descriptors open.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/descriptor_io.h"
#include "export/input/log_input.h"

namespace rpcsight::input_test {

inline constexpr std::size_t READ_SIZE = std::size_t{256} * 1024;

struct read_back {
  std::string bytes;
  std::vector<std::size_t> reads;  // the count of every read that gave bytes
  ssize_t end = 0;                 // what the last read returned: 0 or -1
  int error = 0;
};

inline read_back read_all(log_input& in, std::size_t step = READ_SIZE) {
  std::vector<char> buffer(step);
  read_back result;
  for (;;) {
    const ssize_t n = in.read(buffer.data(), step);
    if (n <= 0) {
      result.end = n;
      result.error = n < 0 ? errno : 0;
      return result;
    }
    result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    result.reads.push_back(static_cast<std::size_t>(n));
  }
}

// Standard input as a pipe that a child process fills with `pieces`, each
// written once the pipe is empty: a read then never takes bytes of two
// pieces, so a test chooses where the reads of a pipe end.
class piped_input {
 public:
  explicit piped_input(const std::vector<std::string>& pieces) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end_ = ends[0];
    writer_ = ::fork();
    if (writer_ < 0) throw std::runtime_error("fork failed");
    if (writer_ == 0) {
      // A reader that stops early closes its end: the writer then fails
      // with EPIPE and ends, instead of the signal.
      ::signal(SIGPIPE, SIG_IGN);
      ::close(ends[0]);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) wait_until_drained(ends[1]);
        if (write_all(ends[1], pieces[i].data(), pieces[i].size()) != 0) ::_exit(0);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
  }
  ~piped_input() {
    ::close(read_end_);
    // A writer still waiting for the pipe to drain would wait for ever.
    ::kill(writer_, SIGKILL);
    ::waitpid(writer_, nullptr, 0);
  }
  piped_input(const piped_input&) = delete;
  piped_input& operator=(const piped_input&) = delete;
  int fd() const { return read_end_; }

 private:
  static void wait_until_drained(int write_end) {
    int waiting = 0;
    while (::ioctl(write_end, FIONREAD, &waiting) == 0 && waiting > 0) ::usleep(1000);
  }

  int read_end_ = -1;
  pid_t writer_ = -1;
};

// The descriptors open below `end`, the listing's own among them.
inline std::size_t open_descriptors(std::size_t end = SIZE_MAX) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::stoul(entry.path().filename().string()) < end) ++count;
  }
  return count;
}

}  // namespace rpcsight::input_test
