// The command line: `rpcsight-report [-v] [-N] [log]`.
#pragma once

#include <cstdint>
#include <string>

namespace rpcsight {

struct options {
  std::string program_name;
  std::string log_path = "rpcsight.log";
  // Stop after this many entries of a log; no limit unless greater than 0.
  std::int32_t entry_limit = -1;
  // How many -v words were given; only zero or not matters.
  std::int32_t verbose = 0;
};

// Reads the words after the first in order. There is no usage text and no
// word is rejected: "-v..." counts as -v, any other "-..." is an entry
// limit, anything else is the log's path; later words win.
options parse_command_line(int argc, const char* const* argv);

}  // namespace rpcsight
