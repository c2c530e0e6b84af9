// Readers of the export's formats for the fuzz target, written from the
// formats' own rules rather than from the writers: a UTF-8 check, a check
// that no control character is written, the \xNN text of names and CSV's
// guard against formulas, ISO times, an RFC 4180 field counter, a checker of the
// Prometheus text format's lines, and a reader of the page's tags and
// scripts. Each check gives an empty string when the text is right, and
// otherwise says what is wrong, so that the fuzz target can also try each
// one on text known to be wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rpcsight_fuzz {

// Valid UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
std::string check_utf8(std::string_view text);

// The bytes behind a name's text: every \xNN (upper-case hex) is byte NN.
// Nothing when a backslash starts no \xNN.
std::optional<std::string> bytes_of_text(std::string_view text);

// A name's text as the export writes it: what bytes_of_text reads, and
// exactly what writing those bytes again gives (no valid UTF-8 written as
// \xNN, no backslash but the one of a \xNN).
std::string check_name_text(std::string_view text);

// No control character (a byte below 0x20, DEL, or U+0080 to U+009F) but
// the format's own line feeds, and with `crlf` the CR of each CR LF.
std::string check_no_control(std::string_view text, bool crlf);

// A text cell of CSV, once its RFC 4180 quotes are read: a name's text,
// after a single quote exactly where its bytes begin with =, +, -, @, a
// TAB, a CR or a single quote, so that no spreadsheet takes it for a
// formula and taking the quote off gives the text back.
std::string check_csv_text(std::string_view field);

// Orders two times as check_iso_time takes them, the end of the year 9999
// last: below, equal to or above 0.
int compare_iso_times(std::string_view a, std::string_view b);

// The time one second after `time`, in the same form.
std::string one_second_after(std::string_view time);

// "YYYY-MM-DDThh:mm:ss" naming a real time of the years 1 to 9999; with
// `bucket_end`, also the instant just after the last of them, which ends
// a bucket that holds it.
std::string check_iso_time(std::string_view text, bool bucket_end = false);

// A whole number as the formats write counts: "-" or not, then digits
// without a leading zero, within a signed 64-bit number.
std::string check_count(std::string_view text);

// RFC 4180 records, each ended by CR LF, their fields unquoted into `rows`.
std::string read_csv(std::string_view text, std::vector<std::vector<std::string>>& rows);

// The Prometheus text format: every line a "# HELP name text", a
// "# TYPE name type" or a sample "name{label=\"value\",...} value", each
// family's lines together, its HELP and TYPE once and before its samples,
// no series twice, and label values valid UTF-8.
std::string check_prom(std::string_view text);

// The page as its template promises it: every tag and attribute one that
// the template's fragments use (so no text from the log made one), text
// free of '<' and '>' and of '&' outside character references, the two
// style elements holding the two style sheets, and exactly three script
// elements: the chart data (JSON, returned in `data`, without a '<'), then
// the charting library and the page's script, each exactly as built in.
struct page_parts {
  std::string_view template_text;
  std::string_view styles[2];
  std::string_view scripts[2];
};
std::string check_page(std::string_view page, const page_parts& parts, std::string& data);

}  // namespace rpcsight_fuzz
