// The messages the export writes about a file, one line each without the
// program's name, worded here alone so that every room says them alike:
//   cannot open "a.log": No such file or directory
//   error reading standard input: damaged gzip data
//   error writing "node.prom": No space left on device
//   cannot write "a.log": it is one of the logs read
//   cannot follow "a.log.gz": it is gzip data, and only a plain log ...
//   --compare 1d: the logs do not reach back 1d from some buckets, ...
//   warning: the dates go back from "a.log" to "b.log" (...): ...
// A file's name is shown in quotes as shown_file_name() shows it.
#pragma once

#include <string>
#include <string_view>

namespace rpcsight {

// A log as the messages name it: "-" is standard input.
std::string log_named(std::string_view path);

// The output as the messages name it: no path is standard output.
std::string output_named(std::string_view path);

// `cannot open LOG: REASON`, for the logs read in turn and the one
// followed alike.
std::string cannot_open_message(std::string_view log, std::string_view reason);

// `error reading LOG: REASON`.
std::string reading_error_message(std::string_view log, std::string_view reason);

// `error writing OUTPUT: REASON`.
std::string writing_error_message(std::string_view output, std::string_view reason);

// `cannot write OUTPUT: REASON`, where the output cannot be made.
std::string cannot_write_message(std::string_view output, std::string_view reason);

// `cannot write OUTPUT: it is one of the logs read`.
std::string output_is_input_message(std::string_view output);

// `cannot follow LOG: REASON`.
std::string cannot_follow_message(std::string_view log, std::string_view reason);

// The note that some buckets have nothing to compare with, the first of
// them starting at `first` (an ISO time).
std::string no_comparison_message(std::string_view duration, std::string_view first);
// `warning: the dates go back from LOG to LOG (BEFORE, then AFTER): are the
// logs named in the order they were written?`, for an entry of the second
// log dated before the entry before it, the last of the first.
std::string dates_go_back_message(std::string_view from_log, std::string_view to_log,
                                  std::string_view before, std::string_view after);

}  // namespace rpcsight
