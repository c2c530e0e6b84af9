// One run of the export, from the checked command line to the exit status:
// the logs opened, read through the report's own scanner into the model,
// and the chosen format written to standard output or to --output.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/output.h"
#include "export/model/model.h"
#include "export/run/options.h"
#include "export/write/text_view/lines.h"
#include "export/write/writer.h"
#include "stats/log_stats.h"

namespace rpcsight {

// The statistics, the writer and the model of one run, made from the
// options as every run makes them, whether it reads the logs once, follows
// the last, or is driven from memory by the fuzz target.
struct export_parts {
  // `notice` is where the writer tells what its output does otherwise than
  // asked, a line at a time; nothing is told without it. `screen` tells
  // the terminal view its screen; without it, 80 columns of UTF-8 without
  // colour.
  export_parts(const export_options& options, output& out,
               std::function<void(const std::string& line)> notice = {},
               std::function<text_screen()> screen = {});
  // The writer keeps the address of `health`.
  export_parts(const export_parts&) = delete;
  export_parts& operator=(const export_parts&) = delete;

  std::unique_ptr<log_stats> stats;
  std::unique_ptr<export_writer> writer;
  std::unique_ptr<export_model> model;
  // The run's own figures, which the run keeps up to date.
  run_health health;
};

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
