// One run of the export, from the checked command line to the exit status:
// the logs opened, read through the report's own scanner into the model,
// and the chosen format written to standard output or to --output.
#pragma once

#include "export/options.h"

namespace rpcsight {

// The exit status: 0 when all went well, 1 when a log could not be opened
// or read or the output could not be written, after one message on
// standard error.
int run_export(const char* program_name, const export_options& options);

}  // namespace rpcsight
