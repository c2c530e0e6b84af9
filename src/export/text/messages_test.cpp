// The messages name standard input, standard output and files alike
// wherever they are written.
#include "export/text/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace rpcsight {
namespace {

// The rows pin down where the two kinds of name differ: "-" is standard input for a log but a
// quoted file for an output, and an empty output is standard output. They also hold the escapes,
// \x1B for the escape character and \x5C for a backslash.
TEST(Messages, NameTheStandardStreamsAndQuoteFilesAsShown) {
  const struct {
    // Built by the call in each row, so every message is made before the first comparison.
    std::string message;
    const char* expected;
  } rows[] = {
      {cannot_open_message("-", "Bad file descriptor"),
       "cannot open standard input: Bad file descriptor"},
      {cannot_open_message("./-", "No such file or directory"),
       "cannot open \"./-\": No such file or directory"},
      {reading_error_message("a\x1b[2J.log.gz", "damaged gzip data"),
       "error reading \"a\\x1B[2J.log.gz\": damaged gzip data"},
      {reading_error_message("-", "unexpected end of compressed data"),
       "error reading standard input: unexpected end of compressed data"},
      {writing_error_message("", "Broken pipe"), "error writing standard output: Broken pipe"},
      {writing_error_message("-", "No space left on device"),
       "error writing \"-\": No space left on device"},
      {cannot_write_message("m\\.prom", "Permission denied"),
       "cannot write \"m\\x5C.prom\": Permission denied"},
      {output_is_input_message("a.log"), "cannot write \"a.log\": it is one of the logs read"},
      {cannot_follow_message("a.log", "Too many open files"),
       "cannot follow \"a.log\": Too many open files"},
      {dates_go_back_message("r.log.1", "-", "2026-12-19T00:00:00", "2026-12-18T12:00:00"),
       "warning: the dates go back from \"r.log.1\" to standard input (2026-12-19T00:00:00, then "
       "2026-12-18T12:00:00): are the logs named in the order they were written?"},
  };
  // EXPECT_EQ compares the text, not the pointer, and lets the remaining rows run after a
  // mismatch; the failure prints both strings, which is enough to tell the row.
  for (const auto& row : rows) EXPECT_EQ(row.message, row.expected);
}

}  // namespace
}  // namespace rpcsight
