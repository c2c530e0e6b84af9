// The report's command line, read word by word as documented: -v, -N and
// the log's path (options.h).
#include "report/options.h"

#include <cstdlib>

namespace rpcsight {

options parse_command_line(int argc, const char* const* argv) {
  options opts;
  opts.program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-report";
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] == '-' && word[1] == 'v') {
      ++opts.verbose;
    } else if (word[0] == '-') {
      // strtol's reading, cut to 32 bits: -20 is 20, "-", -0 and -x are 0
      // and --5 is -5, and only a positive limit is in force.
      long limit = std::strtol(word + 1, nullptr, 10);
      opts.entry_limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit));
    } else {
      opts.log_path = word;
    }
  }
  return opts;
}

}  // namespace rpcsight
