// The export's command line read with CLI11: its words, its help laid out
// as GNU tools lay theirs out, its checks, and the options they come to.
#include "export/run/options.h"

#include <CLI/CLI.hpp>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/version.h"
#include "export/run/option_problems.h"
#include "export/text/text.h"

namespace rpcsight {

namespace {

// A word that an option takes, what it means, and for the help what it
// does. The first word of an option is its default; words that do the
// same have the same text, and stand next to each other.
template <class meaning_type>
struct option_word {
  std::string_view word;
  meaning_type meaning;
  std::string_view does = "";
};

constexpr option_word<export_format> FORMAT_WORDS[] = {
    {"json", export_format::json}, {"jsonl", export_format::jsonl}, {"csv", export_format::csv},
    {"prom", export_format::prom}, {"html", export_format::html},   {"text", export_format::text},
};

constexpr std::string_view CLOCK_BUCKETS = "buckets on the clock of the log's own dates";
constexpr option_word<bucket_kind> BUCKET_WORDS[] = {
    {"log", bucket_kind::log, "one set of figures a report"},
    {"entry", bucket_kind::entry, "one an entry"},
    {"5m", bucket_kind::five_minutes, CLOCK_BUCKETS},
    {"10m", bucket_kind::ten_minutes, CLOCK_BUCKETS},
    {"1h", bucket_kind::hour, CLOCK_BUCKETS},
    {"1d", bucket_kind::day, CLOCK_BUCKETS},
    {"1w", bucket_kind::week, "ISO weeks, from Monday"},
    {"1mo", bucket_kind::month, "calendar months"},
};

// The words, for the check of the option's value.
std::vector<std::string> words_of(const auto& words) {
  std::vector<std::string> list;
  for (const auto& w : words) list.emplace_back(w.word);
  return list;
}

// "json|jsonl|csv|prom|html|text"
std::string alternatives(const auto& words) {
  std::string text;
  for (const auto& w : words) {
    if (!text.empty()) text += '|';
    text += w.word;
  }
  return text;
}

// The words for the help: where they say nothing of themselves, "json
// (default), jsonl, csv, prom or html."; where they do, each group of
// words with its text, "log (default): one set of figures a report; entry:
// one an entry; 10m, 1h, 1d: buckets on the clock of the log's own dates."
std::string help_of(const auto& words) {
  const std::size_t count = std::size(words);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view does = words[i].does;
    if (i > 0 && does.empty()) text += i + 1 == count ? " or " : ", ";
    if (i > 0 && !does.empty()) text += words[i - 1].does == does ? ", " : "; ";
    text += words[i].word;
    if (i == 0) text += " (default)";
    if (!does.empty() && (i + 1 == count || words[i + 1].does != does)) {
      text += ": ";
      text += does;
    }
  }
  return text + ".";
}

// What a word that the check let through means.
auto meaning_of(const auto& words, const std::string& word) {
  for (const auto& w : words) {
    if (w.word == word) return w.meaning;
  }
  return words[0].meaning;
}

// The usage, its lines lined up under the first's options.
std::string synopsis() {
  const std::string indent(std::string_view("Usage: rpcsight-export ").size(), ' ');
  return "Usage: rpcsight-export [--format " + alternatives(FORMAT_WORDS) + "]\n" + indent +
         "[--bucket " + alternatives(BUCKET_WORDS) + "]\n" + indent +
         "[--since TIME] [--until TIME] [--compare DURATION]\n" + indent +
         "[--top N] [--files] [--files-matching PATTERN]\n" + indent +
         "[--host NAME] [--output PATH] [--follow [--state FILE]]\n" + indent + "[LOG ...]\n";
}

const char* const VERSION_TEXT =
    "rpcsight-export (rpcsight-report) " RPCSIGHT_VERSION
    "\n"
    "Copyright (c) 2026 rpcsight-report developers\n"
    "License BSD-2-Clause: <https://opensource.org/licenses/BSD-2-Clause>\n";

// The help as GNU tools lay it out: the usage first, then what the program
// does, its options and the exit status.
class help_layout : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    return synopsis() + "\n" + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + make_footer(app);
  }
};

// A count of --top: a whole number, 1 or more. Keeping no counter at all
// is no use, and every counter is what leaving --top out keeps.
std::string check_count(const std::string& text) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const bool zero = digits && text.find_first_not_of('0') == std::string::npos;
  return digits && !zero && text.size() < 10
             ? std::string()
             : "\"" + text +
                   "\" is no whole number of 1 or more (without --top, every counter is "
                   "kept)";
}

// A time of --since or --until, checked as CLI11 reads it, against the
// clock of the run.
std::string check_time(const std::string& text, wall_seconds now) {
  return parse_window_time(text, now)
             ? std::string()
             : "\"" + text +
                   "\" is no date or date-time of the log's clock, such as 2026-12-18 or "
                   "2026-12-18T12:00 (no time zone), nor today, yesterday, -30m, -2h or -7d";
}

// A duration of --compare, "90m", "12h", "1d", "2w": a whole number of
// minutes, hours, days or weeks, more than none, of at most nine digits.
std::optional<wall_seconds> duration_of(const std::string& text) {
  constexpr std::pair<char, wall_seconds> UNITS[] = {
      {'m', 60}, {'h', 3600}, {'d', 86400}, {'w', 604800}};
  if (text.size() < 2 || text.size() > 10) return std::nullopt;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const wall_seconds number = std::stoll(digits);
  for (const auto& [unit, seconds] : UNITS) {
    if (text.back() == unit && number > 0) return number * seconds;
  }
  return std::nullopt;
}

std::string check_duration(const std::string& text) {
  return duration_of(text) ? std::string()
                           : "\"" + text +
                                 "\" is no duration: a whole number of minutes, hours, days or "
                                 "weeks, such as 90m, 12h, 1d or 1w";
}

// A path of --output: an empty one names no file, and would otherwise be
// taken for standard output.
std::string check_path(const std::string& text) {
  return text.empty() ? std::string("an empty path names no file") : std::string();
}

// A log's path: an empty one names no file, and is most likely a setting
// left empty, such as the service's LOG.
std::string check_log_path(const std::string& text) {
  return text.empty() ? std::string("an empty path names no log") : std::string();
}

// The words of the command line after the program's name, in the reverse
// order CLI11 reads them from. An option's word with "=" and nothing after
// it gives the option an empty value, as two words would, where CLI11
// would take the next word for its value: "--host=" with an empty setting
// must not take the log's path for the host's name.
std::vector<std::string> words_of_command_line(int argc, const char* const* argv) {
  std::vector<std::string> words;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    if (word == "--") options_end = true;
    if (!options_end && word.size() > 3 && word.starts_with("--") && word.back() == '=' &&
        word.find('=') == word.size() - 1) {
      words.emplace_back(word.substr(0, word.size() - 1));
      words.emplace_back();
    } else {
      words.emplace_back(word);
    }
  }
  return {words.rbegin(), words.rend()};
}

// The texts the options are read into, made into the options once the
// whole command line is read.
struct option_texts {
  bool version = false;
  std::string format{FORMAT_WORDS[0].word};
  std::string bucket{BUCKET_WORDS[0].word};
  std::string since, until, compare;
  std::size_t top = 0;
  CLI::Option* top_option = nullptr;
  CLI::Option* bucket_option = nullptr;
};

// The program, its help, and the options of what is read and which figures
// are made of it. `now` is read once, so that --since and --until count back
// from the same time.
void describe_figure_options(CLI::App& app, option_texts& texts, wall_seconds now) {
  const auto check_window_time = [now](const std::string& text) { return check_time(text, now); };
  app.formatter(std::make_shared<help_layout>());
  app.get_formatter()->column_width(24);
  app.set_help_flag("-h,--help", "Print this help and exit.");
  app.add_flag("--version", texts.version, "Print the version and exit.");
  app.add_option("--format", texts.format, help_of(FORMAT_WORDS))
      ->check(CLI::IsMember(words_of(FORMAT_WORDS)))
      ->type_name("FORMAT");
  texts.bucket_option = app.add_option("--bucket", texts.bucket, help_of(BUCKET_WORDS))
                            ->check(CLI::IsMember(words_of(BUCKET_WORDS)))
                            ->type_name("BUCKET");
  app.add_option("--since", texts.since,
                 "Count the entries dated at or after TIME (2026-12-18, "
                 "2026-12-18T12:00; today, yesterday, -30m, -2h, -7d on "
                 "the local clock).")
      ->check(check_window_time, "")
      ->type_name("TIME");
  app.add_option("--until", texts.until, "Count the entries dated before TIME.")
      ->check(check_window_time, "")
      ->type_name("TIME");
  app.add_option("--compare", texts.compare,
                 "With --bucket, give each bucket beside the one DURATION earlier (90m, 12h, 1d, "
                 "1w: whole buckets).")
      ->check(check_duration, "")
      ->type_name("DURATION");
  texts.top_option = app.add_option("--top", texts.top,
                                    "Keep the N named counters of each table with the highest "
                                    "counts, per report and bucket, highest first, and say how "
                                    "many were left out.")
                         ->check(check_count, "")
                         ->type_name("N");
}

// The options of what the figures are written to, and of following.
void describe_output_options(CLI::App& app, export_options& opts) {
  app.add_flag("--files", opts.files, "With --format prom, the file counters too.");
  app.add_option("--files-matching", opts.file_patterns,
                 "With --format prom, the file counters whose names match the shell "
                 "PATTERN, which may be given again; --files is then implied.")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  app.add_option("--host", opts.host,
                 "The host column of csv and jsonl, a host field of each json report, a host "
                 "label in prom, the page's title in html, the view's in text.")
      ->type_name("NAME");
  app.add_option("--output", opts.output,
                 "Write to PATH, replaced only when everything has succeeded.")
      ->check(check_path, "")
      ->type_name("PATH");
  app.add_flag("--follow", opts.follow,
               "Once the logs are read, go on reading the last one as it grows, through its "
               "rotations; with prom (and --output), csv, jsonl or text.");
  app.add_option("--state", opts.state,
                 "With --follow and prom, keep the place reached in FILE, and go on from it "
                 "when started again.")
      ->check(check_path, "")
      ->type_name("FILE");
  app.add_option("LOG", opts.logs,
                 "Logs, read in order as one stream; none or - is standard "
                 "input. gzip, xz, zstd, bzip2 and lz4 logs are read as they are.")
      ->check(check_log_path, "")
      ->type_name("");
  app.footer(
      "\nExit status: 0 on success, 1 when a log cannot be read or the output written, "
      "2 for a usage error.\nSee rpcsight-export(1) for the formats and what the figures mean.\n");
}

// The program, its help and its options, in the order the help lists them.
void describe_options(CLI::App& app, export_options& opts, option_texts& texts, wall_seconds now) {
  describe_figure_options(app, texts, now);
  describe_output_options(app, opts);
}

// Stops the run with status 2: the problem, the usage and where to read on.
void stop_for_usage(command_line& result, const std::string& name, const std::string& problem) {
  result.stop = true;
  result.status = 2;
  result.err = name + ": " + problem + "\n" + synopsis() + "Try '" + name +
               " --help' for more information.\n";
}

// The problem with a command line that CLI11 could not read, its words
// shown as the messages show a file's name: CLI11 echoes the words it
// finds wrong, and a word may hold bytes that a terminal would take for
// commands. The words are read again, each shown so, which comes to the
// same problem, since showing a word changes only bytes that no valid
// word or value holds; failing that, the problem is shown as a whole.
std::string usage_problem(int argc, const char* const* argv, wall_seconds now,
                          const CLI::ParseError& first) {
  std::vector<std::string> shown = {"rpcsight-export"};
  for (int i = 1; i < argc; ++i) shown.push_back(shown_file_name(argv[i]));
  std::vector<const char*> words;
  words.reserve(shown.size());
  for (const std::string& word : shown) words.push_back(word.c_str());
  CLI::App app;
  export_options opts;
  option_texts texts;
  describe_options(app, opts, texts, now);
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::ParseError& error) {
    if (error.get_name() == first.get_name()) return error.what();
  }
  return shown_file_name(first.what());
}

}  // namespace

command_line parse_export_command_line(int argc, const char* const* argv) {
  command_line result;
  export_options& opts = result.options;
  const std::string name =
      shown_file_name(argc > 0 && argv[0] != nullptr ? argv[0] : "rpcsight-export");
  const wall_seconds now = local_wall_clock_now();
  CLI::App app(
      "Gives the figures of a traffic monitor's logs to scripts, dashboards and "
      "databases, as rpcsight-report adds them up.",
      "rpcsight-export");
  option_texts texts;
  describe_options(app, opts, texts, now);
  try {
    std::vector<std::string> words = words_of_command_line(argc, argv);
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    result.stop = true;
    result.out = app.help();
    return result;
  } catch (const CLI::ParseError& error) {
    stop_for_usage(result, name, usage_problem(argc, argv, now, error));
    return result;
  }
  if (texts.version) {
    result.stop = true;
    result.out = VERSION_TEXT;
    return result;
  }
  opts.format = meaning_of(FORMAT_WORDS, texts.format);
  opts.bucket = meaning_of(BUCKET_WORDS, texts.bucket);
  if (!texts.since.empty()) opts.since = parse_window_time(texts.since, now);
  if (!texts.until.empty()) opts.until = parse_window_time(texts.until, now);
  if (texts.top_option->count() > 0) opts.top = texts.top;
  if (!opts.file_patterns.empty()) {
    if (opts.format != export_format::prom) {
      stop_for_usage(result, name,
                     "--files-matching works with --format prom, not " + texts.format);
      return result;
    }
    opts.files = true;
  }
  if (!texts.compare.empty()) {
    opts.compare = duration_of(texts.compare);
    opts.compare_text = texts.compare;
  }
  const std::string problem =
      options_problem(opts, {texts.format, texts.bucket, texts.bucket_option->count() > 0});
  if (!problem.empty()) stop_for_usage(result, name, problem);
  return result;
}

}  // namespace rpcsight
