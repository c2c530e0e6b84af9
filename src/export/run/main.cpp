// rpcsight-export: the figures of a traffic monitor's logs, as
// rpcsight-report adds them up, for scripts, dashboards and databases.
#include <errno.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/out_of_memory.h"
#include "export/run/export_run.h"
#include "export/run/options.h"
#include "export/text/messages.h"
#include "export/text/text.h"

namespace {

// The command line's library makes objects of its own before main runs,
// and they take memory: when it runs out there, the run must end as it
// does later on, with one message and not an abort. So the handler is
// there before them, under the name the program was started by.
[[gnu::constructor(101)]] void end_run_when_memory_runs_out_from_the_start() {
  rpcsight::end_run_when_memory_runs_out(program_invocation_name);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rpcsight;
  // Before anything is opened, so that no file takes a closed standard
  // descriptor's number.
  standard_streams streams;
  const bool filled = fill_closed_standard_descriptors(streams);
  const int fill_error = errno;
  // The name the program was started by opens every message, shown as the
  // messages show a file's name.
  const std::string shown_name =
      shown_file_name(argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-export");
  const char* name = shown_name.c_str();
  if (!filled) {
    std::fprintf(stderr, "%s: %s\n", name,
                 cannot_open_message("/dev/null", std::strerror(fill_error)).c_str());
    return 1;
  }
  end_run_when_memory_runs_out(name);
  const command_line line = parse_export_command_line(argc, argv);
  if (line.stop) {
    std::fputs(line.err.c_str(), stderr);
    if (!line.out.empty() && streams.output_closed) {
      std::fprintf(stderr, "%s: %s\n", name,
                   writing_error_message("", std::strerror(EBADF)).c_str());
      return 1;
    }
    std::fputs(line.out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? line.status : 1;
  }
  return run_export(name, line.options, streams);
}
