#include "common/out_of_memory.h"

#include <unistd.h>

#include <cstring>
#include <new>

namespace rpcsight {

namespace {

const char* run_name = "rpcsight";
const char* doomed_file = nullptr;

void write_all(const char* text) {
  std::size_t size = std::strlen(text);
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Called by every failed allocation, from any depth of the run. Throwing
// would itself need memory that may not be there, so the run ends here;
// what is buffered for standard output is dropped on purpose.
[[noreturn]] void out_of_memory() {
  if (doomed_file != nullptr) ::unlink(doomed_file);
  write_all(run_name);
  write_all(": out of memory\n");
  ::_exit(1);
}

}  // namespace

void end_run_when_memory_runs_out(const char* program_name) {
  run_name = program_name;
  std::set_new_handler(out_of_memory);
}

void remove_if_memory_runs_out(const char* path) { doomed_file = path; }

}  // namespace rpcsight
