// The wording of the messages that name a file.
#include "export/text/messages.h"

#include "export/text/text.h"

namespace rpcsight {

namespace {

std::string quoted(std::string_view path) { return "\"" + shown_file_name(path) + "\""; }

std::string message(std::string_view what, const std::string& file, std::string_view reason) {
  std::string text(what);
  text += ' ';
  text += file;
  text += ": ";
  text += reason;
  return text;
}

}  // namespace

std::string log_named(std::string_view path) {
  return path == "-" ? std::string("standard input") : quoted(path);
}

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

std::string output_is_input_message(std::string_view output) {
  return cannot_write_message(output, "it is one of the logs read");
}

std::string cannot_follow_message(std::string_view log, std::string_view reason) {
  return message("cannot follow", log_named(log), reason);
}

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

}  // namespace rpcsight
