// Text from the log as every export format writes it. The log's names,
// host texts and dates are bytes, in no known encoding; the formats need
// valid UTF-8, and a consumer must never be handed a byte that a terminal
// obeys. Valid UTF-8 is kept as it is, except the backslash and the
// control characters; each byte that does not belong to valid UTF-8, each
// backslash, and each byte of a control character (below 0x20, DEL, and
// the C1 controls U+0080 to U+009F, whose two bytes each become one)
// becomes the four characters \xNN (upper-case hex), alike in every
// format. Every output is then valid UTF-8 without a control character of
// the log's, and the text is reversible: a backslash in it always starts a
// \xNN that stands for one byte, so names that differ as bytes stay
// different as text ("\xE9" spelt out and the byte 0xE9 are \x5CxE9 and
// \xE9).
//
// Each format then quotes the text its own way: JSON strings, RFC 4180
// fields (with a guard against spreadsheet formulas), Prometheus label
// values and HTML, each in one pass.
#pragma once

#include <string>
#include <string_view>

namespace rpcsight {

void append_utf8_text(std::string& out, std::string_view bytes);

// The same text for a terminal whose character set is not UTF-8: every
// byte that append_utf8_text escapes, and every byte outside ASCII too,
// becomes \xNN. Such a terminal may take a byte of UTF-8 for a C1 control
// (0x9B opens a command in Latin-1), so none reaches it.
void append_ascii_text(std::string& out, std::string_view bytes);

// A JSON string, quotes included.
void append_json_string(std::string& out, std::string_view bytes);

// A CSV field, quoted where it holds a quote or a comma. A field that a
// spreadsheet would take for a formula, one whose bytes begin with =, +,
// -, @, a TAB or a CR, is written as OWASP advises against CSV injection:
// quoted, after a single quote. So is one that begins with a single quote
// itself, so that taking off the one leading quote of any field that has
// one always gives the text back.
void append_csv_field(std::string& out, std::string_view bytes);

// A Prometheus label value, quotes included.
void append_prom_label(std::string& out, std::string_view bytes);

// Text for HTML, in an element or a double-quoted attribute.
void append_html_text(std::string& out, std::string_view bytes);

// A file's name, or another word of the command line, as the progress line
// and the messages show it on a terminal: the bytes that a terminal would
// take for a command (the control characters, C1 ones included) and those
// outside valid UTF-8 become \xNN, upper-case hexadecimal, as do the
// backslash itself, so that the escapes read back unambiguously, and the
// double quote, so that a name in quotes ends at the closing one.
std::string shown_file_name(std::string_view name);

}  // namespace rpcsight
