// Every message of rpcsight-export that shows a file's name or a word of
// the command line shows it escaped, so that no message holds a byte that
// a terminal would take for a command: none below 0x20 but the line feed
// that ends it, no DEL, and only valid UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight_test {
namespace {

// Why `text` could not go to a terminal as it is; empty when it could.
std::string raw_bytes_in(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) {
      return "a control byte at " + std::to_string(i);
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence its first byte begins, and the least
    // code point of that length, so that no overlong one passes.
    const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
    if (length == 0 || byte > 0xf4 || i + length > text.size()) {
      return "invalid UTF-8 at " + std::to_string(i);
    }
    unsigned code = byte & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return "invalid UTF-8 at " + std::to_string(i);
      code = code << 6 | (next & 0x3f);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      return "invalid UTF-8 at " + std::to_string(i);
    }
    // C1 controls are commands to a terminal too.
    if (code >= 0x80 && code < 0xa0) return "a C1 control at " + std::to_string(i);
    i += length;
  }
  return "";
}

const std::string LOG =
    "# startlog\n# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n# end\n# endlog\n";
const std::string OLDER_LOG =
    "# startlog\n# begin\n#\nDate: Thu Dec 17 12:00:00 2026\n#\n# end\n# endlog\n";

TEST(ExportMessages, ShowFileNamesAndWordsEscaped) {
  temp_dir dir;
  // A name with a quote, an escape sequence, a bell and a byte that is no
  // UTF-8, shown as \x22, \x1B, \x07 and \xE9.
  const std::string odd = "q\"\x1b[2J\x07\xe9";
  const std::string shown = dir.file("q\\x22\\x1B[2J\\x07\\xE9");
  write_file(dir.file(odd + ".log"), LOG);
  write_file(dir.file(odd + ".older"), OLDER_LOG);
  // Two entries, so that a bucket waits in a temporary file.
  write_file(dir.file(odd + ".two"),
             OLDER_LOG.substr(0, OLDER_LOG.find("# endlog")) + LOG.substr(11));
  write_file(dir.file(odd + ".txt"), "notes\n");
  write_file(dir.file(odd + ".gz"), gzip_of(LOG));
  std::filesystem::create_symlink(export_program_path(), dir.file("export\x1b]0;x\x07"));
  const struct {
    std::vector<std::string> words;
    int status;
    std::string shows;  // somewhere in standard error
  } rows[] = {
      // The command line, as CLI11 and the export's own checks read it.
      {{"--since", "\xff"}, 2, "--since: \"\\xFF\" is no date"},
      {{"--until", "2026-12-18\x1b[31m"}, 2, "--until: \"2026-12-18\\x1B[31m\" is no date"},
      {{"--format", "\x1b[31m"}, 2, "--format: \\x1B[31m not in {json,"},
      {{"--format=\x1b"}, 2, "--format: \\x1B not in {json,"},
      {{"--bucket", "1\"h"}, 2, "--bucket: 1\\x22h not in {log,"},
      {{"--top", "1\x01"}, 2, "--top: \"1\\x01\" is no whole number"},
      {{"--fo\x1bo"}, 2, "not expected: --fo\\x1Bo"},
      {{"-\x9b"
        "2J"},
       2,
       "not expected: -\\x9B2J"},
      {{"--files=\x1b"}, 2, "--files = \\x1B"},
      // Files, as the run names them.
      {{dir.file(odd + ".none")}, 1, "cannot open \"" + shown + ".none\": No such file"},
      {{dir.file(odd + ".txt")}, 1, "error reading \"" + shown + ".txt\": not a monitor log"},
      {{"--output", dir.file(odd + "/out")}, 1, "cannot write \"" + shown + "/out\": No such"},
      {{"--output", dir.file(odd + ".log"), dir.file(odd + ".log")},
       1,
       "cannot write \"" + shown + ".log\": it is one of the logs read"},
      {{"--follow", "--format", "jsonl", dir.file(odd + ".gz")},
       2,
       "cannot follow \"" + shown + ".gz\": it is gzip data"},
      {{dir.file(odd + ".log"), dir.file(odd + ".older")},
       0,
       "warning: the dates go back from \"" + shown + ".log\" to \"" + shown + ".older\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    const tool_result result = run_export(row.words);
    EXPECT_EQ(result.exit_status, row.status) << result.err;
    EXPECT_NE(result.err.find(row.shows), std::string::npos) << result.err;
    EXPECT_EQ(raw_bytes_in(result.err), "") << result.err;
  }
  // The program's own name, and a folder of the environment.
  const tool_result renamed = run_command({dir.file("export\x1b]0;x\x07"), "--bogus"});
  EXPECT_EQ(renamed.exit_status, 2);
  EXPECT_EQ(renamed.err.rfind(dir.file("export\\x1B]0;x\\x07: "), 0), 0u) << renamed.err;
  EXPECT_EQ(raw_bytes_in(renamed.err), "") << renamed.err;
  const tool_result tmpdir = run_command({"env", "TMPDIR=" + dir.file(odd), export_program_path(),
                                          "--bucket", "entry", dir.file(odd + ".two")});
  EXPECT_EQ(tmpdir.exit_status, 1);
  EXPECT_NE(tmpdir.err.find("cannot create a temporary file in \"" + shown + "\""),
            std::string::npos)
      << tmpdir.err;
  EXPECT_EQ(raw_bytes_in(tmpdir.err), "") << tmpdir.err;
}

// The checker itself: what it lets through and what it finds.
TEST(ExportMessages, TheCheckFindsWhatATerminalWouldRun) {
  EXPECT_EQ(raw_bytes_in("cannot open \"caf\xc3\xa9\\x1B\": No such file\n"), "");
  for (const char* text :
       {"\x1b[2J", "\x7f", "\xe9", "\xc2\x9b", "\xc0\xaf", "\xed\xa0\x80", "\t"}) {
    EXPECT_NE(raw_bytes_in(text), "") << testing::PrintToString(std::string(text));
  }
}

}  // namespace
}  // namespace rpcsight_test
