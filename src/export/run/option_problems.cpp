// The options that do not go together: each rule says what is wrong with
// a command line whose options each read well, so that no option is
// quietly left without its effect.
#include "export/run/option_problems.h"

#include <string>

#include "export/model/dates.h"

namespace rpcsight {

namespace {

// Following never ends, so only the formats that say something before the
// end can follow: prom into its file, csv and jsonl as a stream, text as a
// view drawn again. What
// keeps --follow from working with the other options; empty when nothing
// does.
std::string follow_problem(const export_options& opts, const std::string& format) {
  if (opts.format == export_format::json || opts.format == export_format::html) {
    return "--follow works with --format prom, csv, jsonl or text, not " + format;
  }
  if (opts.format == export_format::prom && opts.output.empty()) {
    return "--follow with --format prom needs --output, the file it keeps up to date";
  }
  if (opts.format != export_format::prom && !opts.output.empty()) {
    return "--follow writes " + format + " to standard output, as a stream, not to --output";
  }
  return "";
}

// An option that would do nothing with the others, or a window that holds
// no time, is a usage error rather than an output that quietly ignores
// it. What is wrong, or empty when nothing is.
std::string combination_problem(const export_options& opts, const option_words& words) {
  if (opts.format == export_format::prom && words.bucket_given) {
    return "--bucket does nothing with --format prom, whose metrics are the last report's totals";
  }
  if (opts.files && opts.format != export_format::prom) {
    return "--files works with --format prom alone: the other formats always hold the file "
           "counters";
  }
  if (opts.since && opts.until && *opts.since >= *opts.until) {
    std::string since, until;
    append_iso_time(since, *opts.since);
    append_iso_time(until, *opts.until);
    return "--since " + since + " is not before --until " + until +
           ": the window would hold no entry";
  }
  return "";
}

// A comparison looks back a whole number of buckets of one width, and
// needs a format that writes buckets. What keeps --compare from working
// with the other options; empty when nothing does.
std::string compare_problem(const export_options& opts, const option_words& words) {
  if (!opts.compare) return "";
  const std::string compare = "--compare " + opts.compare_text;
  if (opts.format == export_format::prom) {
    return compare + " does not work with --format prom, which holds no buckets";
  }
  if (opts.bucket == bucket_kind::log) {
    return compare + " compares buckets: it needs --bucket 5m, 10m, 1h, 1d or 1w";
  }
  const wall_seconds width = bucket_width(opts.bucket);
  if (width == 0) {
    return compare + " needs buckets of one width on the clock (5m, 10m, 1h, 1d or 1w), not " +
           "--bucket " + words.bucket;
  }
  if (*opts.compare % width != 0) {
    return compare + " is no whole number of --bucket " + words.bucket + " buckets";
  }
  return "";
}

// A state is kept beside the metrics file, and holds the figures of the
// whole log: not those of a window, which --since as "today" or "-2h" moves
// at every start. What keeps --state from working; empty when nothing does.
std::string state_problem(const export_options& opts) {
  if (!opts.follow) return "--state works only with --follow";
  if (opts.format != export_format::prom) {
    return "--state works with --format prom, whose metrics file it is kept with";
  }
  if (opts.since || opts.until) return "--state keeps the figures of the whole log, not a window";
  if (opts.logs.empty() || opts.logs.back() == "-") {
    return "--state needs a followed log by its name; standard input is read until it ends";
  }
  if (opts.state == opts.output) return "--state and --output name the same file";
  return "";
}

}  // namespace

std::string options_problem(const export_options& opts, const option_words& words) {
  std::string problem = compare_problem(opts, words);
  if (problem.empty()) problem = combination_problem(opts, words);
  if (problem.empty() && opts.follow) problem = follow_problem(opts, words.format);
  if (problem.empty() && !opts.state.empty()) problem = state_problem(opts);
  return problem;
}

}  // namespace rpcsight
