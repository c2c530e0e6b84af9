// The log's bytes made valid UTF-8 and quoted for each format, and file
// names made safe for a terminal (text.h).
#include "export/text/text.h"

#include <cstddef>

namespace rpcsight {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the valid sequence of `length` bytes at the start of `bytes` is
// a control character: C0 (below 0x20), DEL, or C1 (U+0080 to U+009F,
// 0xC2 0x80 to 0xC2 0x9F), which terminals obey as well.
bool is_control(std::string_view bytes, std::size_t length) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (length == 1) return first < 0x20 || first == 0x7F;
  return length == 2 && first == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
}

// Calls `run(text)` for runs of valid UTF-8 without a backslash or a
// control character, and `escaped(byte)` for each byte written as \xNN: a
// byte that belongs to no valid sequence, the backslash, which would
// otherwise be read as the start of one, and each byte of a control
// character. In order.
template <typename Run, typename Escaped>
void for_utf8_runs(std::string_view bytes, Run&& run, Escaped&& escaped) {
  std::size_t begin = 0;  // of the valid run not yet handed on
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Printable ASCII is by far the most common: no need to look further.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      ++i;
      continue;
    }
    const std::size_t length = byte == '\\' ? 0 : utf8_sequence(bytes.substr(i));
    if (length != 0 && !is_control(bytes.substr(i), length)) {
      i += length;
      continue;
    }
    run(bytes.substr(begin, i - begin));
    const std::size_t taken = length == 0 ? 1 : length;
    for (std::size_t k = 0; k < taken; ++k) escaped(static_cast<unsigned char>(bytes[i + k]));
    i += taken;
    begin = i;
  }
  run(bytes.substr(begin));
}

// "\xNN" for a byte, with the backslash written as `backslash`.
void append_hex_byte(std::string& out, unsigned char byte, std::string_view backslash) {
  out += backslash;
  out += 'x';
  out += HEX[byte >> 4];
  out += HEX[byte & 15];
}

// Whether a spreadsheet would take a cell that begins with these bytes for
// a formula, or whether it begins with the quote that guards one.
bool csv_guarded(std::string_view bytes) {
  return !bytes.empty() && std::string_view("=+-@\t\r'").find(bytes[0]) != std::string_view::npos;
}

}  // namespace

void append_utf8_text(std::string& out, std::string_view bytes) {
  for_utf8_runs(
      bytes, [&](std::string_view text) { out.append(text); },
      [&](unsigned char byte) { append_hex_byte(out, byte, "\\"); });
}

void append_ascii_text(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      append_hex_byte(out, byte, "\\");
    }
  }
}

void append_json_string(std::string& out, std::string_view bytes) {
  out += '"';
  for_utf8_runs(
      bytes,
      [&](std::string_view text) {
        // No control character reaches a run: the quote is all that JSON
        // still needs escaped.
        for (char c : text) {
          if (c == '"') out += '\\';
          out += c;
        }
      },
      // A \xNN is text like any other: its backslash is escaped too.
      [&](unsigned char byte) { append_hex_byte(out, byte, "\\\\"); });
  out += '"';
}

void append_csv_field(std::string& out, std::string_view bytes) {
  const bool guarded = csv_guarded(bytes);
  // What needs quoting is plain ASCII, the same in the bytes as in the text.
  if (!guarded && bytes.find_first_of("\",") == std::string_view::npos) {
    append_utf8_text(out, bytes);
    return;
  }
  out += guarded ? "\"'" : "\"";
  for_utf8_runs(
      bytes,
      [&](std::string_view text) {
        for (char c : text) {
          if (c == '"') out += '"';
          out += c;
        }
      },
      [&](unsigned char byte) { append_hex_byte(out, byte, "\\"); });
  out += '"';
}

void append_prom_label(std::string& out, std::string_view bytes) {
  out += '"';
  for_utf8_runs(
      bytes,
      [&](std::string_view text) {
        // A line feed is a control character, written as \x0A: only the
        // quote needs the format's own escape.
        for (char c : text) {
          if (c == '"') out += '\\';
          out += c;
        }
      },
      [&](unsigned char byte) { append_hex_byte(out, byte, "\\\\"); });
  out += '"';
}

void append_html_text(std::string& out, std::string_view bytes) {
  for_utf8_runs(
      bytes,
      [&](std::string_view text) {
        for (char c : text) {
          switch (c) {
            case '&':
              out += "&amp;";
              break;
            case '<':
              out += "&lt;";
              break;
            case '>':
              out += "&gt;";
              break;
            case '"':
              out += "&quot;";
              break;
            case '\'':
              out += "&#39;";
              break;
            default:
              out += c;
          }
        }
      },
      [&](unsigned char byte) { append_hex_byte(out, byte, "\\"); });
}

std::string shown_file_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    const std::size_t size = utf8_sequence(name);
    const auto lead = static_cast<unsigned char>(name[0]);
    const bool control =
        size == 1 ? lead < 0x20 || lead == 0x7f || lead == '\\' || lead == '"'
                  : size == 2 && lead == 0xc2 && static_cast<unsigned char>(name[1]) < 0xa0;
    const std::size_t taken = size == 0 ? 1 : size;
    if (size == 0 || control) {
      for (std::size_t i = 0; i < taken; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        shown += "\\x";
        shown += HEX[byte >> 4];
        shown += HEX[byte & 0xf];
      }
    } else {
      shown.append(name.substr(0, taken));
    }
    name.remove_prefix(taken);
  }
  return shown;
}

}  // namespace rpcsight
