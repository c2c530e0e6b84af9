// The handler that ends a run with one message when memory runs out
// (out_of_memory.h).
#include "common/out_of_memory.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "common/descriptor_io.h"

namespace rpcsight {

namespace {

const char* run_name = "rpcsight";
const char* doomed_file = nullptr;

void write_message(const char* text) { write_all(STDERR_FILENO, text, std::strlen(text)); }

// Called by every failed allocation, from any depth of the run. Throwing
// would itself need memory that may not be there, so the run ends here;
// what is buffered for standard output is dropped on purpose.
[[noreturn]] void out_of_memory() {
  if (doomed_file != nullptr) ::unlink(doomed_file);
  write_message(run_name);
  write_message(": out of memory\n");
  ::_exit(1);
}

}  // namespace

void end_run_when_memory_runs_out(const char* program_name) {
  run_name = program_name;
  std::set_new_handler(out_of_memory);
}

void remove_if_memory_runs_out(const char* path) { doomed_file = path; }

}  // namespace rpcsight
