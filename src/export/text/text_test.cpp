// The text of names in every format: quoted as each must, distinct where
// the bytes are, and read back as the bytes.
#include "export/text/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rpcsight {
namespace {

using namespace std::string_literals;

TEST(Utf8Text, KeepsValidUtf8AndWritesEveryOtherByteAsHex) {
  struct row {
    std::string bytes;
    std::string text;
  };
  const std::vector<row> rows = {
      {"/export/home", "/export/home"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"},
      {"a\xFF"
       "b",
       "a\\xFFb"},
      {"latin\xE9", "latin\\xE9"},
      // A backslash is written as a byte too, so that a backslash in the
      // text always starts a \xNN.
      {"a\\b", "a\\x5Cb"},
      {"\\xE9", "\\x5CxE9"},
      {"\\", "\\x5C"},
      // Overlong forms, a surrogate, past U+10FFFF, a lone continuation
      // byte and a sequence cut short are each byte by byte.
      {"\xC0\x80", "\\xC0\\x80"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\x80x", "\\x80x"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xE2\x82x", "\\xE2\\x82x"},
      {"", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    std::string out;
    append_utf8_text(out, r.bytes);
    EXPECT_EQ(out, r.text);
  }
}

// For a terminal that is not UTF-8, every byte outside ASCII is a \xNN
// too, valid UTF-8 and C1 controls included; the rest as in every format.
TEST(AsciiText, WritesEveryByteOutsidePrintableAsciiAsHex) {
  const struct {
    std::string bytes;
    std::string text;
  } rows[] = {
      {"/export/home", "/export/home"},
      {"caf\xC3\xA9", "caf\\xC3\\xA9"},
      {"csi\xC2\x9B"
       "31m",
       "csi\\xC2\\x9B31m"},
      {"\x9B"
       "31m",
       "\\x9B31m"},
      {"esc\x1B[1m\x7F", "esc\\x1B[1m\\x7F"},
      {"a\\b", "a\\x5Cb"},
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    std::string out;
    append_ascii_text(out, r.bytes);
    EXPECT_EQ(out, r.text);
  }
}

TEST(FormatText, QuotesAsEachFormatMust) {
  struct row {
    std::string bytes;
    std::string json, csv, prom;
  };
  const std::vector<row> rows = {
      {"plain", "\"plain\"", "plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\"", "\"a\"\"b\"", "\"a\\\"b\""},
      {"a,b", "\"a,b\"", "\"a,b\"", "\"a,b\""},
      {"a\\b", "\"a\\\\x5Cb\"", "a\\x5Cb", "\"a\\\\x5Cb\""},
      // Control characters, C1 ones included, are bytes as \xNN too.
      {"tab\there\r", "\"tab\\\\x09here\\\\x0D\"", "tab\\x09here\\x0D",
       "\"tab\\\\x09here\\\\x0D\""},
      {"line\nfeed", "\"line\\\\x0Afeed\"", "line\\x0Afeed", "\"line\\\\x0Afeed\""},
      {"\x01\x1F\x7F", "\"\\\\x01\\\\x1F\\\\x7F\"", "\\x01\\x1F\\x7F", "\"\\\\x01\\\\x1F\\\\x7F\""},
      {"\xC2\x85\xC2\xA0", "\"\\\\xC2\\\\x85\xC2\xA0\"", "\\xC2\\x85\xC2\xA0",
       "\"\\\\xC2\\\\x85\xC2\xA0\""},
      {"\xFF", "\"\\\\xFF\"", "\\xFF", "\"\\\\xFF\""},
      {"", "\"\"", "", "\"\""},
      // A CSV cell that a spreadsheet would take for a formula is quoted
      // after a single quote, and so is one that begins with a quote; the
      // other formats have no such cells.
      {"=1+2", "\"=1+2\"", "\"'=1+2\"", "\"=1+2\""},
      {"+1", "\"+1\"", "\"'+1\"", "\"+1\""},
      {"-1", "\"-1\"", "\"'-1\"", "\"-1\""},
      {"@SUM(A1)", "\"@SUM(A1)\"", "\"'@SUM(A1)\"", "\"@SUM(A1)\""},
      {"\t=1", "\"\\\\x09=1\"", "\"'\\x09=1\"", "\"\\\\x09=1\""},
      {"\r=1", "\"\\\\x0D=1\"", "\"'\\x0D=1\"", "\"\\\\x0D=1\""},
      {"'a", "\"'a\"", "\"''a\"", "\"'a\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"=HYPERLINK(\\\"x\\\",\\\"y\\\")\"",
       "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"", "\"=HYPERLINK(\\\"x\\\",\\\"y\\\")\""},
      // Only at its start: a sign or a quote inside a name is plain text.
      {"a=1-2'", "\"a=1-2'\"", "a=1-2'", "\"a=1-2'\""},
      {"\\=1", "\"\\\\x5C=1\"", "\\x5C=1", "\"\\\\x5C=1\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    std::string json, csv, prom;
    append_json_string(json, r.bytes);
    append_csv_field(csv, r.bytes);
    append_prom_label(prom, r.bytes);
    EXPECT_EQ(json, r.json);
    EXPECT_EQ(csv, r.csv);
    EXPECT_EQ(prom, r.prom);
  }
}

// The JSON strings, read back by a real parser, are the names' text, and
// every byte a log may hold in a name goes through.
TEST(FormatText, JsonStringsReadBackAsTheNamesText) {
  std::vector<std::string> names = {"</script><script>alert(1)</script>", "\"quoted\", and \\",
                                    "\x7F\xC2\x80\xEF\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"};
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  names.push_back(every_byte);
  std::string document = "[";
  for (const std::string& name : names) {
    if (document.size() > 1) document += ',';
    append_json_string(document, name);
  }
  document += ']';
  const nlohmann::json parsed = nlohmann::json::parse(document);
  ASSERT_EQ(parsed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string text;
    append_utf8_text(text, names[i]);
    EXPECT_EQ(parsed[i].get<std::string>(), text);
  }
}

// The way back from each format to the bytes, as a reader of the output
// would write it: first the format's own quoting, then every \xNN to its
// byte. Nothing for text that the format or the \xNN rule does not allow,
// a backslash that starts no \xNN included.
std::optional<std::string> bytes_of_text(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x' || hex(text[i + 2]) < 0 ||
        hex(text[i + 3]) < 0) {
      return std::nullopt;
    }
    bytes += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
    i += 3;
  }
  return bytes;
}

std::optional<std::string> bytes_of_json(const std::string& json) {
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_string()) return std::nullopt;
  return bytes_of_text(parsed.get<std::string>());
}

// A CSV field read as the manual says: RFC 4180 first, then the one
// single quote that guards a field that begins with one is taken off.
std::optional<std::string> bytes_of_csv(std::string_view field) {
  std::string text;
  if (!field.starts_with('"')) {
    if (field.find_first_of("\",\r\n") != std::string_view::npos) return std::nullopt;
    text = field;
  } else {
    if (field.size() < 2 || !field.ends_with('"')) return std::nullopt;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
      // A quote inside is doubled, and the closing one is not part of a pair.
      if (field[i] == '"' && (i + 2 >= field.size() || field[++i] != '"')) return std::nullopt;
      text += field[i];
    }
  }
  if (text.starts_with('\'')) text.erase(0, 1);
  return bytes_of_text(text);
}

std::optional<std::string> bytes_of_prom(std::string_view label) {
  if (label.size() < 2 || !label.starts_with('"') || !label.ends_with('"')) return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < label.size(); ++i) {
    const char c = label[i];
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (i + 2 >= label.size()) return std::nullopt;  // the closing quote escaped
    const char next = label[++i];
    if (next == '\\' || next == '"') {
      text += next;
    } else if (next == 'n') {
      text += '\n';
    } else {
      return std::nullopt;  // the grammar has no other escapes
    }
  }
  return bytes_of_text(text);
}

std::optional<std::string> bytes_of_html(std::string_view html) {
  constexpr std::pair<std::string_view, char> ENTITIES[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string text;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<' || html[i] == '>' || html[i] == '"' || html[i] == '\'') return std::nullopt;
    if (html[i] != '&') {
      text += html[i++];
      continue;
    }
    bool known = false;
    for (const auto& [entity, c] : ENTITIES) {
      if (html.substr(i).starts_with(entity)) {
        text += c;
        i += entity.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return bytes_of_text(text);
}

// Every format's text of `bytes`.
struct written {
  std::string text, json, csv, prom, html;
};

written write_all(const std::string& bytes) {
  written w;
  append_utf8_text(w.text, bytes);
  append_json_string(w.json, bytes);
  append_csv_field(w.csv, bytes);
  append_prom_label(w.prom, bytes);
  append_html_text(w.html, bytes);
  return w;
}

// Whether `text` holds a control character: a byte below 0x20, DEL, or
// one of U+0080 to U+009F.
bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// Whether a spreadsheet would take the CSV field for a formula: what it
// holds after its RFC 4180 quotes begins with one of OWASP's characters.
bool formula_cell(std::string_view field) {
  if (field.starts_with('"')) field.remove_prefix(1);
  return !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
}

void expect_round_trip(const std::string& bytes) {
  SCOPED_TRACE(testing::PrintToString(bytes));
  const written w = write_all(bytes);
  for (const std::string* text : {&w.text, &w.json, &w.csv, &w.prom, &w.html}) {
    EXPECT_FALSE(holds_control(*text)) << *text;
  }
  EXPECT_FALSE(formula_cell(w.csv)) << w.csv;
  EXPECT_EQ(bytes_of_text(w.text), bytes) << w.text;
  EXPECT_EQ(bytes_of_json(w.json), bytes) << w.json;
  EXPECT_EQ(bytes_of_csv(w.csv), bytes) << w.csv;
  EXPECT_EQ(bytes_of_prom(w.prom), bytes) << w.prom;
  EXPECT_EQ(bytes_of_html(w.html), bytes) << w.html;
}

// Names that differ only in how a reader might take a backslash, a quote,
// a line break or a byte that is not UTF-8 are written differently in
// every format, so that no two counters merge into one series or row.
TEST(FormatText, NamesThatDifferAreWrittenDifferently) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"\\xE9", "\xE9"},  // a stray byte spelt out, and the byte
      {"/export/\\xE9t\\xE9", "/export/\xE9t\xE9"},
      {"\\xe9", "\xE9"},  // in lower case
      {"\\x5C", "\\"},    // a backslash spelt out, and a backslash
      {"\\x5Cx5C", "\\x5C"},
      {"\\\\", "\\x5C"},
      {"\\xC3\\xA9", "\xC3\xA9"},  // the bytes of U+00E9 spelt out, and U+00E9
      {"\xC3\\xA9", "\xC3\xA9"},
      {"\\xE2\\x82", "\xE2\x82"},  // a sequence cut short
      {"\\n", "\n"},               // a line feed spelt out, and one
      {"\\\"", "\""},
      {"\"\"", "\""},
      {"a\\", "a\\x5C"},
      {"a,b", "\"a,b\""},  // a field, and the same field quoted
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(testing::PrintToString(a) + " and " + testing::PrintToString(b));
    const written wa = write_all(a), wb = write_all(b);
    EXPECT_NE(wa.text, wb.text);
    EXPECT_NE(wa.json, wb.json);
    EXPECT_NE(wa.csv, wb.csv);
    EXPECT_NE(wa.prom, wb.prom);
    EXPECT_NE(wa.html, wb.html);
    // A JSON reader sees different strings too, not only different escapes.
    EXPECT_NE(nlohmann::json::parse(wa.json), nlohmann::json::parse(wb.json));
    expect_round_trip(a);
    expect_round_trip(b);
  }
}

// Reading any format back gives the bytes again: the pairs above, every
// byte, and every short string of the characters that matter.
TEST(FormatText, EveryFormatReadsBackAsTheBytes) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  expect_round_trip(every_byte);
  expect_round_trip("");
  expect_round_trip("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81 \xE2\x80\xA8");

  const std::string alphabet[] = {"\\", "x",  "5", "C",  "\xE9", "\xC3", "\xA9", "\"",
                                  ",",  "\n", "&", "\r", "=",    "-",    "'",    "\xC2\x9B"};
  std::vector<std::string> strings = {""};
  for (std::size_t from = 0; from < strings.size(); ++from) {
    if (strings[from].size() >= 3) continue;
    for (const std::string& c : alphabet) strings.push_back(strings[from] + c);
  }
  for (const std::string& s : strings) expect_round_trip(s);
}

}  // namespace
}  // namespace rpcsight
