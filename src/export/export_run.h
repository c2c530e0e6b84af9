// One run of the export, from the checked command line to the exit status:
// the logs opened, read through the report's own scanner into the model,
// and the chosen format written to standard output or to --output.
#pragma once

#include "export/options.h"

namespace rpcsight {

// Which of standard input and output were closed when the run began.
struct standard_streams {
  bool input_closed = false;
  bool output_closed = false;
};

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens takes its number and gets what was meant for it,
// and says which were. Called first thing; false when /dev/null cannot be
// opened, and the run must then stop.
bool fill_closed_standard_descriptors(standard_streams& streams);

// The exit status: 0 when all went well, 1 when a log could not be opened
// or read or the output could not be written, after one message on
// standard error. A closed standard input or output stays an error where
// the run would read or write it.
int run_export(const char* program_name, const export_options& options,
               const standard_streams& streams = {});

}  // namespace rpcsight
