// rpcsight-export: the figures of a traffic monitor's logs, as
// rpcsight-report adds them up, for scripts, dashboards and databases.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "export/export_run.h"
#include "export/options.h"
#include "report/out_of_memory.h"

int main(int argc, char** argv) {
  using namespace rpcsight;
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-export";
  end_run_when_memory_runs_out(name);
  const command_line line = parse_export_command_line(argc, argv);
  if (line.stop) {
    std::fputs(line.out.c_str(), stdout);
    std::fputs(line.err.c_str(), stderr);
    return std::fflush(stdout) == 0 ? line.status : 1;
  }
  return run_export(name, line.options);
}
