// The export's command line:
//   rpcsight-export [--format json|jsonl|csv|prom|html|text]
//                   [--bucket log|entry|5m|10m|1h|1d|1w|1mo]
//                   [--since TIME] [--until TIME] [--compare DURATION]
//                   [--top N] [--files] [--files-matching PATTERN]
//                   [--host NAME] [--output PATH] [--follow [--state FILE]]
//                   [LOG ...]
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "export/model/dates.h"

namespace rpcsight {

enum class export_format { json, jsonl, csv, prom, html, text };

struct export_options {
  export_format format = export_format::json;
  bucket_kind bucket = bucket_kind::log;
  std::optional<wall_seconds> since;
  std::optional<wall_seconds> until;
  // --compare, in seconds, and as it was given.
  std::optional<wall_seconds> compare;
  std::string compare_text;
  std::optional<std::size_t> top;
  bool files = false;
  // --files-matching: the shell patterns of the file counters to write.
  std::vector<std::string> file_patterns;
  std::string host;
  std::string output;  // empty: standard output
  bool follow = false;
  std::string state;  // --state: empty when not given
  std::vector<std::string> logs;
};

// What reading the command line came to: go on, or stop at once with
// `status` after writing `out` to standard output and `err` to standard
// error (--help and --version: status 0; a usage error: status 2).
struct command_line {
  export_options options;
  bool stop = false;
  int status = 0;
  std::string out;
  std::string err;
};

command_line parse_export_command_line(int argc, const char* const* argv);

}  // namespace rpcsight
