/*
 * Parses the command line into a command_line, which holds either the options for a run or a stop
 * with its text and status. CLI11 checks the words first, through the small check functions that
 * answer with an empty string for a good word and a message for a bad one. Format, bucket, times
 * and count land in local variables and are turned into option values only after the whole parse
 * has succeeded. The other options are bound straight to the result's fields, so these may be
 * partly filled when a usage error is returned.
 */
#include "export/options.h"

#include <CLI/CLI.hpp>

#include "common/version.h"

namespace rpcsight {

namespace {

// Written by hand and not built from the add_option calls, so an option added there must be added
// here too. Both the help and the usage errors print it.
const char* const SYNOPSIS =
    "Usage: rpcsight-export [--format json|jsonl|csv|prom|html]\n"
    "                       [--bucket log|entry|10m|1h|1d] [--since TIME] [--until TIME]\n"
    "                       [--top N] [--files] [--host NAME] [--output PATH] [LOG ...]\n";

const char* const VERSION_TEXT =
    "rpcsight-export (rpcsight-report) " RPCSIGHT_VERSION "\n"
    "Copyright (c) 2026 rpcsight-report developers\n"
    "License BSD-2-Clause: <https://opensource.org/licenses/BSD-2-Clause>\n";

// The help as GNU tools lay it out: the usage first, then what the program
// does, its options and the exit status.
class help_layout : public CLI::Formatter {
 public:
  // CLI11 calls this for app.help(). The program name it passes goes unused, since SYNOPSIS
  // already spells it out in place of CLI11's own usage line.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    return std::string(SYNOPSIS) + "\n" + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + make_footer(app);
  }
};

// A count of --top: a whole number, 0 or more.
std::string check_count(const std::string& text) {
  // Signs, spaces and the empty string fail here, so "-1" and "+5" are refused.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // At most nine digits pass: 999999999 is taken and 1000000000 refused, which keeps the count
  // within even a 32-bit std::size_t.
  return digits && text.size() < 10 ? std::string()
                                    : "\"" + text + "\" is no whole number of 0 or more";
}

// A time of --since or --until, checked as CLI11 reads it.
std::string check_time(const std::string& text) {
  return parse_iso_time(text) ? std::string()
                              : "\"" + text +
                                    "\" is no date or date-time of the log's clock, such as "
                                    "2026-12-18 or 2026-12-18T12:00 (no time zone)";
}

// A path of --output: an empty one names no file, and would otherwise be
// taken for standard output.
std::string check_path(const std::string& text) {
  return text.empty() ? std::string("an empty path names no file") : std::string();
}

}  // namespace

command_line parse_export_command_line(int argc, const char* const* argv) {
  command_line result;
  export_options& opts = result.options;
  // The name the program was called by, used for its error messages; argv may be empty, or start
  // with null.
  const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-export";

  CLI::App app("Gives the figures of a traffic monitor's logs to scripts, dashboards and "
               "databases, as rpcsight-report adds them up.",
               "rpcsight-export");
  app.formatter(std::make_shared<help_layout>());
  // Set on the formatter installed just above; done before it, the width would go to the formatter
  // being replaced.
  app.get_formatter()->column_width(24);
  app.set_help_flag("-h,--help", "Print this help and exit.");
  bool version = false;
  app.add_flag("--version", version, "Print the version and exit.");
  // These initial values stand when an option is not given: the tables below translate "json" and
  // "log" like typed words, and an empty time means no limit was asked for.
  std::string format = "json", bucket = "log", since, until;
  app.add_option("--format", format, "json (default), jsonl, csv, prom or html.")
      ->check(CLI::IsMember({"json", "jsonl", "csv", "prom", "html"}))
      ->type_name("FORMAT");
  app.add_option("--bucket", bucket,
                 "log (default): one set of figures a report; entry: one an entry; 10m, 1h, "
                 "1d: buckets on the clock of the log's own dates.")
      ->check(CLI::IsMember({"log", "entry", "10m", "1h", "1d"}))
      ->type_name("BUCKET");
  app.add_option("--since", since, "Count the entries dated at or after TIME (2026-12-18, "
                                   "2026-12-18T12:00).")
      ->check(check_time, "")
      ->type_name("TIME");
  app.add_option("--until", until, "Count the entries dated before TIME.")
      ->check(check_time, "")
      ->type_name("TIME");
  std::size_t top = 0;
  CLI::Option* top_option =
      app.add_option("--top", top, "Keep the N named counters of each table with the highest "
                                   "counts, per report and bucket.")
          ->check(check_count, "")
          ->type_name("N");
  app.add_flag("--files", opts.files, "With --format prom, the file counters too.");
  app.add_option("--host", opts.host, "The host column of csv and jsonl, a host label in prom.")
      ->type_name("NAME");
  app.add_option("--output", opts.output,
                 "Write to PATH, replaced only when everything has succeeded.")
      ->check(check_path, "")
      ->type_name("PATH");
  app.add_option("LOG", opts.logs, "Logs, read in order as one stream; none or - is standard "
                                   "input. gzip, xz and zstd logs are read as they are.")
      ->type_name("");
  app.footer("\nExit status: 0 on success, 1 when a log cannot be read or the output written, "
             "2 for a usage error.\nSee rpcsight-export(1) for the formats and what the figures mean.\n");

  // CallForHelp is itself a kind of ParseError, so its handler must come first, or --help would
  // end as a usage error with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.stop = true;
    result.out = app.help();
    return result;
  } catch (const CLI::ParseError& error) {
    result.stop = true;
    result.status = 2;
    result.err = name + ": " + error.what() + "\n" + SYNOPSIS + "Try '" + name +
                 " --help' for more information.\n";
    return result;
  }
  // A plain flag, looked at only after a parse without errors: "--version --format xml" is a usage
  // error, not a version.
  if (version) {
    result.stop = true;
    result.out = VERSION_TEXT;
    return result;
  }

  // Must hold the same words as the check of --format. A word allowed there but without a row here
  // would leave opts.format silently at its default.
  static const std::pair<const char*, export_format> formats[] = {
      {"json", export_format::json}, {"jsonl", export_format::jsonl}, {"csv", export_format::csv},
      {"prom", export_format::prom}, {"html", export_format::html}};
  for (const auto& [word, value] : formats) {
    if (format == word) opts.format = value;
  }
  static const std::pair<const char*, bucket_kind> buckets[] = {
      {"log", bucket_kind::log},        {"entry", bucket_kind::entry}, {"10m", bucket_kind::ten_minutes},
      {"1h", bucket_kind::hour},        {"1d", bucket_kind::day}};
  for (const auto& [word, value] : buckets) {
    if (bucket == word) opts.bucket = value;
  }
  // check_time has already run this same parser on the text, so a time that was given cannot be
  // lost here.
  if (!since.empty()) opts.since = parse_iso_time(since);
  if (!until.empty()) opts.until = parse_iso_time(until);
  // The count of uses tells "--top 0", which sets 0, from no --top at all, which leaves opts.top
  // unset by this function.
  if (top_option->count() > 0) opts.top = top;
  return result;
}

}  // namespace rpcsight
