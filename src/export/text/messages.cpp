// The wording of the messages that name a file.
#include "export/text/messages.h"

#include "export/text/text.h"

namespace rpcsight {

namespace {

// The quotes go on after shown_file_name() has rewritten the name, so a backslash in m\.prom comes
// out as "m\x5C.prom".
std::string quoted(std::string_view path) { return "\"" + shown_file_name(path) + "\""; }

// Takes `file` already worded by log_named() or output_named(), and adds no quotes of its own;
// "cannot open", standard input and "Bad file descriptor" give `cannot open standard input: Bad
// file descriptor`.
std::string message(std::string_view what, const std::string& file, std::string_view reason) {
  std::string text(what);
  text += ' ';
  text += file;
  text += ": ";
  text += reason;
  return text;
}

}  // namespace

// Only the exact name "-" is the stream; "./-" is quoted like any other file.
std::string log_named(std::string_view path) {
  return path == "-" ? std::string("standard input") : quoted(path);
}

// Here the empty path is the stream, and "-" is an ordinary file name, the reverse of log_named().
std::string output_named(std::string_view path) {
  return path.empty() ? std::string("standard output") : quoted(path);
}

std::string cannot_open_message(std::string_view log, std::string_view reason) {
  return message("cannot open", log_named(log), reason);
}

std::string reading_error_message(std::string_view log, std::string_view reason) {
  return message("error reading", log_named(log), reason);
}

std::string writing_error_message(std::string_view output, std::string_view reason) {
  return message("error writing", output_named(output), reason);
}

std::string cannot_write_message(std::string_view output, std::string_view reason) {
  return message("cannot write", output_named(output), reason);
}

// Also used for the file of --state when that is one of the logs, so the wording must suit either
// file.
std::string output_is_input_message(std::string_view output) {
  return cannot_write_message(output, "it is one of the logs read");
}

std::string cannot_follow_message(std::string_view log, std::string_view reason) {
  return message("cannot follow", log_named(log), reason);
}

// `duration` is put in twice as given, and `first` without quotes, since it is a time and not a
// file name.
std::string no_comparison_message(std::string_view duration, std::string_view first) {
  std::string text = "--compare ";
  text += duration;
  text += ": the logs do not reach back ";
  text += duration;
  text += " from some buckets, the first at ";
  text += first;
  text += "; their comparison is empty";
  return text;
}

// `before` belongs to from_log and `after` to to_log, so the later of the two dates is the one
// shown first.
std::string dates_go_back_message(std::string_view from_log, std::string_view to_log,
                                  std::string_view before, std::string_view after) {
  std::string text = "warning: the dates go back from " + log_named(from_log) + " to ";
  text += log_named(to_log);
  text += " (";
  text += before;
  text += ", then ";
  text += after;
  text += "): are the logs named in the order they were written?";
  return text;
}

std::string log_missing_message(std::string_view log) {
  return log_named(log) + " is not there: waiting for it";
}

std::string log_there_message(std::string_view log) {
  return log_named(log) + " is there: reading it from its start";
}

// `kind` has to bring its own article, as in "a named pipe", because it is set straight after
// "is".
std::string not_regular_message(std::string_view log, std::string_view kind) {
  return log_named(log) + " is " + std::string(kind) +
         ", not a regular file: waiting for a regular file";
}

std::string rotated_message(std::string_view log) {
  return log_named(log) + " was rotated: reading the new file from its start";
}

std::string truncated_message(std::string_view log) {
  return log_named(log) + " was truncated: reading it again from its start";
}

std::string network_file_system_message(std::string_view log) {
  return log_named(log) +
         " is on a network file system: changes made on other machines are not seen";
}

// An empty `state` means that none is kept, and the clause about it is left out; an empty `output`
// still reads as standard output.
std::string following_message(std::string_view log, std::string_view output,
                              std::string_view state) {
  std::string text = "following " + log_named(log) + " into " + output_named(output);
  if (!state.empty()) text += ", keeping its place in " + quoted(state);
  return text;
}

// A state is always a file, so its path goes through quoted() and not log_named(): a state named
// "-" is shown in quotes, not as standard input.
std::string state_none_message(std::string_view state) {
  return "no state in " + quoted(state) + " yet: reading the logs from their start";
}

// `why` must be a clause without a full stop, such as "it is damaged", as a semicolon follows it.
std::string state_ignored_message(std::string_view state, std::string_view why) {
  return "ignoring the state in " + quoted(state) + ": " + std::string(why) +
         "; reading the logs from their start";
}

// `file` is the log that reading resumes in, which may be an older one of a rotation family, such
// as "a.log.1", and not the one followed.
std::string state_resumed_message(std::string_view state, std::string_view file,
                                  std::uint64_t offset) {
  return "going on from the state in " + quoted(state) + ": reading " + log_named(file) +
         " from byte " + std::to_string(offset);
}

std::string state_not_kept_message(std::string_view state, std::string_view log) {
  return "keeping no state in " + quoted(state) + ": " + log_named(log) +
         " is read until its writer closes it";
}

}  // namespace rpcsight
