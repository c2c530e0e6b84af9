// rpcsight-report: summarizes a traffic monitor's log on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/out_of_memory.h"
#include "common/output.h"
#include "report/options.h"
#include "report/report.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace {

using namespace rpcsight;

int run(const options& opts) {
  const char* name = opts.program_name.c_str();
  // Everything the run needs is taken before the log is opened; only the
  // names and dates the log holds are taken as they come.
  auto stats = std::make_unique<log_stats>();
  output out(STDOUT_FILENO);
  const int fd = ::open(opts.log_path.c_str(), O_RDONLY | O_CLOEXEC);
  fd_source source(fd);
  line_reader in(source);
  // A path that opens but cannot be read, such as a directory, is no log
  // either.
  if (fd < 0 || !in.start()) {
    std::fprintf(stderr, "%s: cannot open \"%s\"\n", name, opts.log_path.c_str());
    return 1;
  }
  report_printer printer(opts.verbose != 0, out);
  scan_tally tally;
  const scan_end how = scan_log(in, *stats, tally, opts.entry_limit, printer);
  if (!out.flush()) {
    std::fprintf(stderr, "%s: write error: %s\n", name, std::strerror(out.error()));
    return 1;
  }
  if (how == scan_end::end_of_input && in.error() != 0) {
    std::fprintf(stderr, "%s: error reading \"%s\": %s\n", name, opts.log_path.c_str(),
                 std::strerror(in.error()));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  end_run_when_memory_runs_out(argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-report");
  return run(parse_command_line(argc, argv));
}
