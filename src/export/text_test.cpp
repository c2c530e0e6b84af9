/*
 * Checks how log bytes become text, first unquoted, then as JSON, CSV and Prometheus label values.
 * Two tests compare the output with tables of exact strings. The last one sends names through a
 * real JSON parser and takes the output of append_utf8_text as its reference, so it relies on the
 * first test for that function.
 */
#include "export/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

using namespace std::string_literals;

TEST(Utf8Text, KeepsValidUtf8AndWritesEveryOtherByteAsHex) {
  struct row {
    std::string bytes;
    std::string text;
  };
  // "\xFF" and "b" are separate literals because a hex escape would take the b as another digit.
  const std::vector<row> rows = {
      {"/export/home", "/export/home"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"},
      {"a\xFF" "b", "a\\xFFb"},
      {"latin\xE9", "latin\\xE9"},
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

TEST(FormatText, QuotesAsEachFormatMust) {
  struct row {
    std::string bytes;
    std::string json, csv, prom;
  };
  // The byte 0xFF becomes four characters, \xFF, whose backslash JSON and Prometheus then double,
  // while CSV leaves it single.
  const std::vector<row> rows = {
      {"plain", "\"plain\"", "plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\"", "\"a\"\"b\"", "\"a\\\"b\""},
      {"a,b", "\"a,b\"", "\"a,b\"", "\"a,b\""},
      {"a\\b", "\"a\\\\b\"", "a\\b", "\"a\\\\b\""},
      {"tab\there\r", "\"tab\\there\\r\"", "\"tab\there\r\"", "\"tab\there\r\""},
      {"line\nfeed", "\"line\\nfeed\"", "\"line\nfeed\"", "\"line\\nfeed\""},
      {"\x01\x1F", "\"\\u0001\\u001F\"", "\x01\x1F", "\"\x01\x1F\""},
      {"\xFF", "\"\\\\xFF\"", "\\xFF", "\"\\\\xFF\""},
      {"", "\"\"", "", "\"\""},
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
  // The last two names sit on the edges of UTF-8's sequence lengths: 0x7F, U+0080 and U+FFFF, then
  // U+10000 and U+10FFFF.
  std::vector<std::string> names = {"</script><script>alert(1)</script>", "\"quoted\", and \\",
                                    "\x7F\xC2\x80\xEF\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"};
  std::string every_byte;
  // In ascending order no lead byte is followed by a continuation byte, so each byte from 0x80 up
  // is invalid here.
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  names.push_back(every_byte);
  std::string document = "[";
  for (const std::string& name : names) {
    // Even an empty name adds two quotes, so a size above 1 means that a string precedes.
    if (document.size() > 1) document += ',';
    append_json_string(document, name);
  }
  document += ']';
  const nlohmann::json parsed = nlohmann::json::parse(document);
  ASSERT_EQ(parsed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string text;
    // The parser gives back \xNN as text, not the raw byte, so names[i] itself would not match.
    append_utf8_text(text, names[i]);
    EXPECT_EQ(parsed[i].get<std::string>(), text);
  }
}

}  // namespace
}  // namespace rpcsight
