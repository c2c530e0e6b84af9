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

#include <cstdint>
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

// What the follower tells of the followed log, one line each for the
// journal:
//   "a.log" is not there: waiting for it
//   "a.log" is there: reading it from its start
//   "a.log" is a named pipe, not a regular file: waiting for a regular file
//   "a.log" was rotated: reading the new file from its start
//   "a.log" was truncated: reading it again from its start
//   "a.log" is on a network file system: changes made on other machines
//     are not seen
std::string log_missing_message(std::string_view log);
std::string log_there_message(std::string_view log);
std::string not_regular_message(std::string_view log, std::string_view kind);
std::string rotated_message(std::string_view log);
std::string truncated_message(std::string_view log);
std::string network_file_system_message(std::string_view log);

// What a following run tells as it begins, and of its state:
//   following "a.log" into "m.prom", keeping its place in "state"
//   no state in "state" yet: reading the logs from their start
//   ignoring the state in "state": it is damaged; reading the logs from
//     their start
//   going on from the state in "state": reading "a.log.1" from byte 1234
//   keeping no state in "state": "pipe" is read until its writer closes it
std::string following_message(std::string_view log, std::string_view output,
                              std::string_view state);
std::string state_none_message(std::string_view state);
std::string state_ignored_message(std::string_view state, std::string_view why);
std::string state_resumed_message(std::string_view state, std::string_view file,
                                  std::uint64_t offset);
std::string state_not_kept_message(std::string_view state, std::string_view log);

}  // namespace rpcsight
