// Names that a consumer of rpcsight-export would run: control characters
// that a terminal obeys and CSV cells that a spreadsheet takes for
// formulas. No format holds a raw control character, a real spreadsheet
// finds no formula in the CSV, and real CSV readers still read every row
// with all its fields, the names back as the manual says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Names that begin as formulas, hold escape sequences, DEL, C1 controls
// (U+009B is a terminal's CSI), a BEL, a backspace, a quote and a comma;
// one with a negative count, which must stay a number.
const std::vector<std::string> HOSTILE_NAMES = {
    "=1+2",
    "=HYPERLINK(\"example.invalid\",\"x\")",
    "+1+2",
    "-2+3",
    "@SUM(1+1)",
    "\t=1+3",
    "\r=1+4",
    "'quoted",
    "''twice",
    "\x1B[31mred\x1B[0m",
    "\x1B]0;title\x07",
    "del\x7F",
    "\xC2\x9B\x33\x31mcsi",  // U+009B then "31mcsi"
    "back\bspace, \"quoted\"",
    "/export/plain",
};

std::string hostile_log() {
  std::string log = "# startlog\n#    Packets from: server\x1B[2J\n#    Packets to:   =client\n";
  for (const char* time : {"12:00:00", "12:10:00"}) {
    log += "# begin\n#\nDate: Fri Dec 18 "s + time + " 2026\n#\n";
    log += "# total packets  x\n#\nInterval Packets: 100 50 1\n#\n";
    log += "# packet counters  x\n#\nNFS Read: 10 0% 0\nNFS Write: 5 0% 0\n#\n";
    log += "# nfs counters  x\n#\n";
    for (const std::string& name : HOSTILE_NAMES) log += name + ": 3 0% 3 (1/2)\n";
    log += "/export/negative: -5 0% -5 (-5)\n#\n";
    log += "# file counters  x\n#\n";
    for (const std::string& name : HOSTILE_NAMES) log += "-" + name + ": 2 (2)\n";
    log += "#\n# end\n";
  }
  return log + "# endlog\n";
}

// The first control character of `text` that is not one of the format's
// own line ends (CR LF in CSV, LF elsewhere), as "byte N"; empty if none.
std::string first_control(const std::string& text, bool crlf) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' && (!crlf || (i > 0 && text[i - 1] == '\r'))) continue;
    if (crlf && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (byte < 0x20 || byte == 0x7F || c1) {
      return "byte " + std::to_string(i) + " near \"" + text.substr(i > 30 ? i - 30 : 0, 60) + "\"";
    }
  }
  return "";
}

const std::string HOST = "=cmd|' /C calc'!A0\x1B[1m";

TEST(ExportHostileNames, NoOutputHoldsAControlCharacterButItsOwnLineEnds) {
  temp_dir dir;
  const std::string log = dir.file("hostile.log");
  write_file(log, hostile_log());
  for (const char* format : {"json", "jsonl", "csv", "prom", "html", "text"}) {
    for (const char* bucket : {"log", "entry"}) {
      if (std::string(format) == "prom" && std::string(bucket) != "log") continue;
      SCOPED_TRACE(std::string(format) + " --bucket " + bucket);
      std::vector<std::string> words = {"--format", format, "--host", HOST};
      if (std::string(format) == "prom") {
        words.push_back("--files");
      } else {
        words.insert(words.end(), {"--bucket", bucket});
      }
      words.push_back(log);
      const tool_result result = run_export(words);
      ASSERT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(first_control(result.out, std::string(format) == "csv"), "");
      // The names are there, as text (whose backslashes JSON and prom
      // escape in turn).
      EXPECT_NE(result.out.find("x1B[31mred"), std::string::npos);
      EXPECT_NE(result.out.find("x9B31mcsi"), std::string::npos);
    }
  }
}

// The fields of every row of `csv` as Python's csv module reads them.
json python_rows(const std::string& csv) {
  const tool_result read =
      run_command({"python3", "-c",
                   "import csv, json, sys\n"
                   "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                   "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                   csv});
  EXPECT_EQ(read.exit_status, 0) << read.err;
  return read.exit_status == 0 ? json::parse(read.out) : json::array();
}

// A CSV text cell's bare text, as the manual says to get it back: the one
// leading single quote off, then every \xNN its byte.
std::string bare(const std::string& cell) {
  const std::string text = cell.starts_with('\'') ? cell.substr(1) : cell;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

TEST(ExportHostileNames, CsvReadersReadEveryRowWithAllItsFieldsAndTheNamesComeBack) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("node");
  temp_dir dir;
  write_file(dir.file("hostile.log"), hostile_log());
  const tool_result csv =
      run_export({"--format", "csv", "--bucket", "entry", "--host", HOST, dir.file("hostile.log")});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  write_file(dir.file("hostile.csv"), csv.out);

  // Two entries, each with 3 packets rows, 16 category rows, 2 traffic
  // rows and the counters of both tables; then the report's peaks, one a
  // series, since both entries cover time, and its busiest bucket.
  const std::size_t series = 3 + 16 + 2 + 2 * HOSTILE_NAMES.size() + 1;
  const std::size_t bucket_rows = 2 * series;
  const std::size_t rows = bucket_rows + series + 1;
  const json python = python_rows(dir.file("hostile.csv"));
  ASSERT_EQ(python.size(), 1 + rows);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < python.size(); ++i) {
    ASSERT_EQ(python[i].size(), 32u) << python[i].dump();
    EXPECT_EQ(bare(python[i][0]), HOST);
    const std::string kind = python[i][5];
    if (kind == "nfs" && i <= bucket_rows / 2) names.push_back(bare(python[i][6]));
    // A count is never guarded, a negative one included.
    EXPECT_EQ(python[i][7].get<std::string>().find('\''), std::string::npos) << python[i].dump();
  }
  std::vector<std::string> expected = HOSTILE_NAMES;
  expected.push_back("/export/negative");
  EXPECT_EQ(names, expected);

  const tool_result duck =
      run_command({"node", source_path("tests/readers/duckdb_csv.mjs"), dir.file("hostile.csv")});
  if (duck.exit_status == 77 && !in_ci()) GTEST_SKIP() << duck.out;
  ASSERT_EQ(duck.exit_status, 0) << duck.err << duck.out;
  const json read = json::parse(duck.out);
  EXPECT_EQ(read["columns"], python[0]);
  ASSERT_EQ(read["rows"].size(), rows);
  for (std::size_t i = 0; i < rows; ++i) EXPECT_EQ(read["rows"][i], python[i + 1]);
}

// The text of the cells of a flat OpenDocument spreadsheet, and how many
// of them hold a formula.
struct spreadsheet_cells {
  std::vector<std::string> texts;
  std::size_t formulas = 0;
};

spreadsheet_cells cells_of(const std::string& fods) {
  spreadsheet_cells cells;
  for (std::size_t at = fods.find("<table:table-cell"); at != std::string::npos;
       at = fods.find("<table:table-cell", at + 1)) {
    const std::size_t end = fods.find('>', at);
    if (fods.substr(at, end - at).find("table:formula=") != std::string::npos) ++cells.formulas;
    const std::size_t text = fods.find("<text:p>", end);
    const std::size_t close = fods.find("</table:table-cell>", end);
    if (text < close)
      cells.texts.push_back(fods.substr(text + 8, fods.find("</text:p>", text) - text - 8));
  }
  return cells;
}

TEST(ExportHostileNames, ASpreadsheetFindsNoFormulaInTheCsv) {
  REQUIRE_TOOL("soffice");
  temp_dir dir;
  write_file(dir.file("hostile.log"), hostile_log());
  const tool_result csv = run_export({"--format", "csv", "--host", HOST, dir.file("hostile.log")});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  write_file(dir.file("hostile.csv"), csv.out);
  // The check of the check: the same import runs a formula left bare.
  write_file(dir.file("bare.csv"), "name,count\r\n=1+2,3\r\n");
  // A profile of its own, so that no other instance or user's settings
  // take part.
  const tool_result converted =
      run_command({"soffice", "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                   "--convert-to", "fods", "--outdir", dir.path(), dir.file("hostile.csv"),
                   dir.file("bare.csv")});
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  ASSERT_EQ(cells_of(read_file(dir.file("bare.fods"))).formulas, 1u)
      << "the spreadsheet's CSV import does not evaluate formulas here";

  const spreadsheet_cells cells = cells_of(read_file(dir.file("hostile.fods")));
  EXPECT_EQ(cells.formulas, 0u);
  // Every name is a cell of text, the guarded ones with their quote.
  for (const std::string& text : {"&apos;=1+2"s, "&apos;-2+3"s, "&apos;@SUM(1+1)"s,
                                  "&apos;\\x09=1+3"s, "&apos;&apos;quoted"s, "/export/plain"s}) {
    EXPECT_NE(std::find(cells.texts.begin(), cells.texts.end(), text), cells.texts.end()) << text;
  }
  // The negative count is still a number.
  EXPECT_NE(read_file(dir.file("hostile.fods")).find("office:value=\"-10\""), std::string::npos);
}

}  // namespace
}  // namespace rpcsight_test
