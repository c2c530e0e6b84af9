// The readers of the export's formats that the fuzz target checks its outputs
// with, written from the formats' own rules (output_checks.h).
#include "output_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <utility>

namespace rpcsight_fuzz {

namespace {

// Reads pages, CSV cells and rows, Prometheus text, times and counts strictly, and tells the first
// thing wrong with them. The check functions and read_csv return an empty string when the input
// passes and a message otherwise, so callers test for emptiness. Names rest on one round trip:
// bytes_of_text undoes the \xNN escapes, text_of_bytes writes them again, and check_name_text
// wants the same text back, which check_csv_text builds on. check_utf8 serves the Prometheus and
// page checks, and quoted makes input fit to print in the messages. No state outlives a call;
// results beyond the message go out through reference parameters.
constexpr char HEX[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at `at`, or 0, from the table of
// well-formed byte sequences of the Unicode standard.
std::size_t sequence_at(std::string_view text, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char first = b(0);
  if (first <= 0x7F) return 1;
  auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < left && b(i) >= low && b(i) <= high;
  };
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0,
  // as lone continuation bytes do.
  if (first >= 0xC2 && first <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // The second byte's range narrows for two lead bytes: after 0xE0 anything below 0xA0 would be
    // overlong, and after 0xED anything above 0x9F would be a surrogate, U+D800 to U+DFFF.
    const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = first == 0xED ? 0x9F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF, the last code point.
    const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Lower-case digits give -1 on purpose of the round trip: HEX writes upper case only, so \x0a is
// no escape here while \x0A is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the valid sequence of `length` bytes at `at` is a control
// character: below 0x20, DEL, or U+0080 to U+009F.
bool is_control_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (length == 1) return first < 0x20 || first == 0x7F;
  // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte alone decides. U+00A0,
  // which is C2 A0, is no control character.
  return length == 2 && first == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// The text of `bytes` by the rule the manual page states: valid UTF-8 as
// it is, but for the backslash and the control characters; every byte of
// those, and every byte of no valid sequence, as \xNN.
std::string text_of_bytes(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    // A backslash gets length 0, the same as an invalid byte, so it takes the escaping branch and
    // comes out as \x5C. That keeps each backslash in the result the start of an escape, which
    // bytes_of_text relies on.
    std::size_t length = bytes[i] == '\\' ? 0 : sequence_at(bytes, i);
    if (length != 0 && !is_control_at(bytes, i, length)) {
      text.append(bytes, i, length);
      i += length;
      continue;
    }
    // An invalid byte is escaped alone and reading resumes at the next one, while a control
    // character has its whole sequence escaped: U+0085 becomes \xC2\x85. `end` is fixed before `i`
    // moves.
    for (const std::size_t end = i + (length == 0 ? 1 : length); i < end; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text += "\\x";
      text += HEX[byte >> 4];
      text += HEX[byte & 15];
    }
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 2000 and 2024 are leap years, 1900 and 2023 are not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// For messages only. It takes at most 80 bytes and escapes everything but printable ASCII, so any
// input, broken UTF-8 included, gives one plain line; the dots after the closing quote mark a cut.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text.substr(0, 80)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += HEX[u >> 4];
      out += HEX[u & 15];
    } else {
      out += c;
    }
  }
  return out + (text.size() > 80 ? "\"..." : "\"");
}

// ---- Prometheus ---------------------------------------------------------

bool is_metric_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
    if (!letter && !(i > 0 && is_digit(c))) return false;
  }
  return true;
}

// Unlike a metric name, a label name takes no colon, and the leading "__" that Prometheus reserves
// for itself is refused.
bool is_label_name(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    if (!letter && !(i > 0 && is_digit(c))) return false;
  }
  return true;
}

// A sample's value as the format takes it: a float as Go reads one, or
// Inf or NaN.
bool is_prom_value(std::string_view value) {
  std::string_view v = value;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  // NaN takes no sign: the sizes are equal only if no sign was removed above. Inf may have either
  // sign.
  if (v == "Inf" || (v == "NaN" && v.size() == value.size())) return true;
  std::size_t i = 0, digits = 0;
  while (i < v.size() && is_digit(v[i])) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && is_digit(v[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and ""
  // do not.
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < v.size() && is_digit(v[i])) ++i;
    // An exponent needs at least one digit: "1e+" ends here with `i` still at `exponent`.
    if (i == exponent) return false;
  }
  return i == v.size();
}

// The rest of a line after "# HELP name ": backslashes only as \\ and \n.
std::string check_help_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != 'n')) {
      return "a HELP text holds a backslash that is no escape";
    }
    // Steps over the escaped character, so that in \\n the second backslash is not taken for the
    // start of another escape.
    ++i;
  }
  return check_utf8(text);
}

// What check_prom has seen of one metric name. The flags only ever go from false to true, and that
// is how a second HELP, a late TYPE or a return to an earlier family is noticed.
struct family_state {
  bool help = false;
  bool type = false;
  bool sampled = false;
  bool closed = false;  // another family's lines came after this one's
};

}  // namespace

std::string check_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Pages are mostly ASCII, their libraries too.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // The byte is 0x80 or above here, so a length of 0 means an ill-formed sequence and `i` moves
    // at least two bytes otherwise.
    const std::size_t length = sequence_at(text, i);
    if (length == 0) return "byte " + std::to_string(i) + " is not valid UTF-8";
    i += length;
  }
  return "";
}

// The inverse of text_of_bytes, but more lenient: it decodes any \xNN, needed or not, so \x41
// gives "A". Other bytes are copied as they are. A backslash that starts no full escape gives
// nullopt for the whole text.
std::optional<std::string> bytes_of_text(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // The escape's last digit is at i + 3, so that index must lie inside the text before the
    // others are read.
    if (i + 3 >= text.size() || text[i + 1] != 'x' || hex_value(text[i + 2]) < 0 ||
        hex_value(text[i + 3]) < 0) {
      return std::nullopt;
    }
    bytes += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
    i += 3;
  }
  return bytes;
}

// Decoding and writing again must give the same text, so a name has one accepted spelling. \x41 is
// refused because "A" needs no escape, and a raw line feed is refused because it would be written
// as \x0A.
std::string check_name_text(std::string_view text) {
  const std::optional<std::string> bytes = bytes_of_text(text);
  if (!bytes) return "the text " + quoted(text) + " holds a backslash that starts no \\xNN";
  if (text_of_bytes(*bytes) != text) {
    return "the text " + quoted(text) + " is not what its bytes are written as";
  }
  return "";
}

// With `crlf` a line feed passes only after a carriage return, and a carriage return only before a
// line feed. Without it every line feed passes and every carriage return is reported. Tabs are
// reported either way.
std::string check_no_control(std::string_view text, bool crlf) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool own_line_end = byte == '\n' && (!crlf || (i > 0 && text[i - 1] == '\r'));
    const bool own_carriage_return =
        crlf && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (own_line_end || own_carriage_return) continue;
    // The loop moves one byte at a time, so it also lands inside sequences; a continuation byte
    // gives length 0 there and is passed over. Invalid UTF-8 is therefore not reported here;
    // check_utf8 does that.
    const std::size_t length = byte < 0x80 ? 1 : sequence_at(text, i);
    if (length != 0 && is_control_at(text, i, length)) {
      return "a control character at byte " + std::to_string(i) + ": " +
             quoted(text.substr(i > 20 ? i - 20 : 0, 40));
    }
  }
  return "";
}

// A cell may carry a leading quote that keeps spreadsheets from reading it as a formula. The quote
// must be there exactly when the name needs it: '=1 passes, =1 and 'a do not.
std::string check_csv_text(std::string_view field) {
  // The quote itself is guarded, so a leading quote is never ambiguous: the name 'a must be
  // written ''a.
  constexpr std::string_view GUARDED = "=+-@\t\r'";
  const bool guard = field.starts_with('\'');
  const std::string_view text = guard ? field.substr(1) : field;
  if (std::string why = check_name_text(text); !why.empty()) return why;
  // check_name_text has passed, so the decoding cannot fail and `bytes` holds a value. The decoded
  // bytes are tested because a leading tab stands in the text as \x09 and would look like a
  // backslash.
  const std::optional<std::string> bytes = bytes_of_text(text);
  const bool needs_guard = !bytes->empty() && GUARDED.find((*bytes)[0]) != std::string_view::npos;
  if (needs_guard && !guard) {
    return "the cell " + quoted(field) + " would be taken for a formula";
  }
  if (guard && !needs_guard) return "the cell " + quoted(field) + " has a quote it needs not";
  return "";
}

// Gives -1, 0 or 1. Comparing characters gives time order only because the fields are zero-padded
// and of equal width; the length goes first because "10000-01-01T00:00:00" would otherwise sort
// before "9999-12-31T23:59:59".
int compare_iso_times(std::string_view a, std::string_view b) {
  // The end of a bucket of the year 9999 has five digits of year.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// Returns an empty string if six numbers cannot be read. The month indexes DAYS, so it must be 1
// to 12.
std::string one_second_after(std::string_view time) {
  int year, month, day, hour, minute, second;
  if (std::sscanf(std::string(time).c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour,
                  &minute, &second) != 6) {
    return "";
  }
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Each carry runs only if the one before it overflowed, and the comma resets the lower field
  // first. 12:30:59 stops at minute 31; 23:59:59 goes all the way and leaves 00:00 with the day to
  // advance.
  if (++second == 60 && (second = 0, ++minute == 60) && (minute = 0, ++hour == 24)) {
    hour = 0;
    // From 2024-02-28 the day becomes 29, which is within 28 + 1, so the month stays; in 2023 the
    // same step moves on to March 1.
    if (++day > DAYS[month - 1] + (month == 2 && is_leap(year) ? 1 : 0)) {
      day = 1;
      if (++month == 13) month = 1, ++year;
    }
  }
  char text[32];
  // %04d is a least width, so the second after 9999-12-31T23:59:59 comes out with five digits of
  // year, the one such time check_iso_time takes as a bucket's end.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

std::string check_iso_time(std::string_view text, bool bucket_end) {
  // An exclusive end may lie one second past the last time that can be written, and this is the
  // only such value.
  if (bucket_end && text == "10000-01-01T00:00:00") return "";
  std::string why = "the time " + quoted(text) + " is not one of the years 1 to 9999";
  // The length is tested first, so the fixed positions used from here on all lie inside the text.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return why;
  }
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!is_digit(text[i])) return why;
  }
  auto number = [&](std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return why;
  // For 2023-02-29 the limit is 28 and the date is refused; for 2024-02-29 it is 29.
  if (day > DAYS[month - 1] + (month == 2 && is_leap(year) ? 1 : 0)) return why;
  if (number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return why;
  return "";
}

// Takes a decimal integer in its shortest form that fits 64 signed bits.
std::string check_count(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  std::int64_t value = 0;
  // from_chars refuses a leading plus and spaces and reports values out of range, but it accepts
  // "007" and "-0", which the tests below refuse.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool whole = error == std::errc() && end == text.data() + text.size();
  if (digits.empty() || !whole || !std::all_of(digits.begin(), digits.end(), is_digit) ||
      (digits.size() > 1 && digits[0] == '0') || text == "-0") {
    return quoted(text) + " is not a count";
  }
  return "";
}

// Appends to `rows` without clearing it, and rows read before an error stay there. Empty text has
// no rows, while a bare CR LF is a row of one empty field.
std::string read_csv(std::string_view text, std::vector<std::vector<std::string>>& rows) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i == text.size()) return "a quoted field runs to the end of the text";
          if (text[i] == '"') {
            // A doubled quote stands for one: "a""b" reads as a"b. A single quote closes the
            // field. Commas and line ends inside the quotes are plain content.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"')
            return "row " + std::to_string(rows.size()) + ": a quote in an unquoted field";
          field += text[i++];
        }
      }
      row.push_back(std::move(field));
      // Must come before text[i] is read below. It also catches text that ends in a comma, after
      // the empty last field was added.
      if (i == text.size()) return "the last row does not end with CR LF";
      if (text[i] == ',') {
        ++i;
        continue;
      }
      // A lone CR or LF is no row end, and neither is a character after a closing quote; both
      // reach the error below.
      if (text.substr(i, 2) == "\r\n") {
        i += 2;
        break;
      }
      return "row " + std::to_string(rows.size()) +
             ": a field is followed by neither a comma nor CR LF";
    }
    rows.push_back(std::move(row));
  }
  return "";
}

// Goes through the text line by line, keeping per-family flags in `families` and a key per sample
// in `series`. Empty text passes. Samples are matched to a family by their full name.
std::string check_prom(std::string_view text) {
  if (!text.empty() && !text.ends_with('\n')) return "the text does not end with a line feed";
  std::map<std::string, family_state, std::less<>> families;
  std::string current;  // the family of the lines before
  std::set<std::string> series;
  std::size_t number = 0;
  // Moves on to `name`'s lines; a family's lines come together.
  auto enter = [&](std::string_view name) -> std::string {
    if (name == current) return "";
    if (!current.empty()) families[current].closed = true;
    family_state& state = families[std::string(name)];
    if (state.closed) return "the lines of " + std::string(name) + " are not together";
    current = name;
    return "";
  };
  for (std::size_t at = 0; at < text.size(); ++number) {
    // The text is known to end with a line feed, so the search succeeds for each line.
    const std::size_t feed = text.find('\n', at);
    const std::string_view line = text.substr(at, feed - at);
    at = feed + 1;
    auto bad = [&](const std::string& why) {
      return "line " + std::to_string(number + 1) + " " + quoted(line) + ": " + why;
    };
    if (line.empty()) return bad("an empty line");
    if (line.starts_with('#')) {
      const bool help = line.starts_with("# HELP ");
      if (!help && !line.starts_with("# TYPE ")) return bad("a comment the writer never writes");
      // Both prefixes, "# HELP " and "# TYPE ", are 7 characters long.
      const std::string_view rest = line.substr(7);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return bad("no text after the name");
      const std::string_view name = rest.substr(0, space), what = rest.substr(space + 1);
      if (!is_metric_name(name)) return bad("not a metric name");
      // Has to run before the family's state is used, because it is what notices a closed family.
      if (std::string why = enter(name); !why.empty()) return bad(why);
      family_state& state = families[std::string(name)];
      if (state.sampled) return bad("HELP or TYPE after the family's samples");
      if (help) {
        if (state.help) return bad("a second HELP line");
        state.help = true;
        if (std::string why = check_help_text(what); !why.empty()) return bad(why);
      } else {
        if (state.type) return bad("a second TYPE line");
        state.type = true;
        if (what != "counter" && what != "gauge" && what != "histogram" && what != "summary" &&
            what != "untyped") {
          return bad("not a metric type");
        }
      }
      continue;
    }
    // name{label="value",...} value
    std::size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    const std::string_view name = line.substr(0, i);
    if (!is_metric_name(name)) return bad("not a metric name");
    std::vector<std::pair<std::string, std::string>> labels;
    if (i < line.size() && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        // Whatever stands before the equals sign is taken as the label, so stray spaces or commas
        // are caught by is_label_name.
        const std::size_t equals = line.find('=', i);
        if (equals == std::string_view::npos) return bad("a label without a value");
        const std::string_view label = line.substr(i, equals - i);
        if (!is_label_name(label)) return bad("not a label name");
        i = equals + 1;
        if (i >= line.size() || line[i] != '"') return bad("a label value without its quote");
        ++i;
        std::string value;
        for (;;) {
          if (i >= line.size()) return bad("a label value without its closing quote");
          const char c = line[i++];
          if (c == '"') break;
          if (c != '\\') {
            value += c;
            continue;
          }
          if (i >= line.size()) return bad("a label value ends in a backslash");
          const char e = line[i++];
          if (e == '\\' || e == '"') {
            value += e;
          } else if (e == 'n') {
            value += '\n';
          } else {
            return bad("a label value holds an escape the format does not have");
          }
        }
        // Checked after the escapes are undone, on the value that a reader of the format would
        // get.
        if (std::string why = check_utf8(value); !why.empty()) return bad("a label value: " + why);
        for (const auto& [known, ignored] : labels) {
          if (known == label) return bad("a label twice");
        }
        labels.emplace_back(label, std::move(value));
        if (i < line.size() && line[i] == ',') {
          ++i;
          // A comma promises another label, so {a="1",} is refused, while empty braces pass.
          if (i < line.size() && line[i] == '}') return bad("a comma before the closing brace");
        } else if (i >= line.size() || line[i] != '}') {
          return bad("labels not separated by commas");
        }
      }
      if (i >= line.size()) return bad("labels without their closing brace");
      ++i;
    }
    if (i >= line.size() || line[i] != ' ') return bad("no space before the value");
    const std::string_view value = line.substr(i + 1);
    if (!is_prom_value(value)) return bad("not a value (and the writer writes no timestamps)");
    if (std::string why = enter(name); !why.empty()) return bad(why);
    family_state& state = families[std::string(name)];
    if (!state.type) return bad("a sample without its family's TYPE line before it");
    state.sampled = true;
    // The order of labels does not tell series apart, so {a="1",b="2"} and {b="2",a="1"} must give
    // the same key.
    std::sort(labels.begin(), labels.end());
    std::string key(name);
    for (const auto& [label, text_value] : labels) {
      // The separators keep a="bc" and ab="c" from running together into one key.
      key += '\0';
      key += label;
      key += '\0';
      key += text_value;
    }
    if (!series.insert(key).second) return bad("the same series twice");
  }
  return "";
}

// Collects the tag and attribute names of the template, then walks the page and refuses any other,
// along with markup characters loose in text. Styles and code must equal those in `parts` byte for
// byte, two of each. The chart data goes out through `data`, which is set as soon as it is met, so
// it counts only if the result is empty.
std::string check_page(std::string_view page, const page_parts& parts, std::string& data) {
  // The tags and attributes of the template's fragments, past its comment.
  std::set<std::string, std::less<>> tags, attributes;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ':';
  };
  // The tag at `at` (a '<'): its name, whether it closes, its attributes
  // and where it ends. Text that is no tag gives an empty name.
  struct tag {
    std::string name;
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t end = 0;  // past the '>'
    std::string error;
  };
  // `end` is set only when `error` is empty, so callers test the error first. The grammar is
  // narrower than HTML: values need double quotes, only spaces and line feeds separate attributes,
  // and a "/>" is an error.
  auto read_tag = [&](std::string_view text, std::size_t at) {
    tag t;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '/') t.closing = true, ++i;
    const std::size_t name_at = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    t.name = lower(text.substr(name_at, i - name_at));
    if (t.name.empty()) {
      t.error = "a '<' that starts no tag";
      return t;
    }
    for (;;) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
      if (i >= text.size()) {
        t.error = "a tag without its '>'";
        return t;
      }
      if (text[i] == '>') break;
      const std::size_t attribute_at = i;
      while (i < text.size() && is_name_char(text[i])) ++i;
      if (i == attribute_at) {
        t.error = "a tag holds " + quoted(text.substr(i, 1)) + " where an attribute should be";
        return t;
      }
      std::string attribute = lower(text.substr(attribute_at, i - attribute_at));
      std::string value;
      // An attribute without an equals sign is kept with an empty value.
      if (i < text.size() && text[i] == '=') {
        if (i + 1 >= text.size() || text[i + 1] != '"') {
          t.error = "an attribute value without its quotes";
          return t;
        }
        const std::size_t close = text.find('"', i + 2);
        if (close == std::string_view::npos) {
          t.error = "an attribute value without its closing quote";
          return t;
        }
        value = text.substr(i + 2, close - i - 2);
        i = close + 1;
        // Refuses a="1"b="2", where nothing separates the two attributes.
        if (i < text.size() && text[i] != ' ' && text[i] != '>' && text[i] != '\n') {
          t.error = "an attribute value runs on past its closing quote";
          return t;
        }
      }
      t.attributes.emplace_back(std::move(attribute), std::move(value));
    }
    t.end = i + 1;
    return t;
  };
  // Text between tags, or an attribute value: '&' only in a reference.
  auto check_text = [&](std::string_view text) -> std::string {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '<' || text[i] == '>') return "a " + quoted(text.substr(i, 1)) + " in text";
      if (text[i] != '&') continue;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '#') {
        ++j;
        while (j < text.size() && is_digit(text[j])) ++j;
      } else {
        while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])) != 0) ++j;
      }
      // Refuses a bare '&', one without its semicolon, and "&#;", where the last character passed
      // is the '#'. "&amp;" and "&#39;" pass; names are not looked up, and hexadecimal references
      // are refused.
      if (j == i + 1 || j >= text.size() || text[j] != ';' || text[j - 1] == '#') {
        return "an '&' that starts no character reference: " + quoted(text.substr(i, 12));
      }
    }
    return "";
  };

  // If the marker is not found, the minimum turns npos into the size, which leaves no fragments
  // and so no permitted tags.
  const std::string_view fragments = parts.template_text.substr(
      std::min(parts.template_text.find("\n<!--@"), parts.template_text.size()));
  for (std::size_t at = fragments.find('<'); at != std::string_view::npos;
       at = fragments.find('<', at + 1)) {
    if (fragments.substr(at, 5) == "<!--@" || fragments.substr(at, 2) == "<!") continue;
    const tag t = read_tag(fragments, at);
    // A '<' in the fragments that reads as no tag, as in script code, adds nothing to the sets.
    if (!t.error.empty()) continue;
    tags.insert(t.name);
    for (const auto& [attribute, value] : t.attributes) attributes.insert(attribute);
  }

  constexpr std::string_view DOCTYPE = "<!DOCTYPE html>\n";
  if (!page.starts_with(DOCTYPE)) return "the page does not start with its DOCTYPE";
  if (!page.ends_with("</html>\n")) return "the page does not end with </html>";
  if (std::string why = check_utf8(page); !why.empty()) return why;
  std::size_t scripts = 0, styles = 0;
  std::size_t text_from = DOCTYPE.size();
  for (std::size_t at = page.find('<', text_from);; at = page.find('<', text_from)) {
    // After the last tag `at` is npos; substr cuts the oversized length to the page's end, so the
    // trailing text is checked too before the loop ends.
    const std::string_view text = page.substr(text_from, at - text_from);
    if (std::string why = check_text(text); !why.empty()) {
      return why + " at byte " + std::to_string(text_from);
    }
    if (at == std::string_view::npos) break;
    // A comment in the page is an error here, as "<!" gives an empty tag name.
    const tag t = read_tag(page, at);
    const std::string where = " at byte " + std::to_string(at);
    if (!t.error.empty()) return t.error + where;
    if (!tags.contains(t.name)) return "a <" + t.name + "> tag the template does not have" + where;
    for (const auto& [attribute, value] : t.attributes) {
      if (!attributes.contains(attribute)) {
        return "an attribute " + quoted(attribute) + " the template does not have" + where;
      }
      if (std::string why = check_text(value); !why.empty())
        return why.append(" of an attribute").append(where);
    }
    // Has to be set before the continue below, or the next search would find the same tag again.
    text_from = t.end;
    if (t.closing || (t.name != "script" && t.name != "style")) continue;
    // Raw text up to the element's end tag.
    const std::string end_tag = "</" + t.name + ">";
    std::size_t close = t.end;
    for (; close < page.size(); ++close) {
      // A browser ends raw text at "</script" in any letter case, even with a space before the
      // '>'. The search stops at that looser form and the test after it demands the exact end tag,
      // so "</SCRIPT >" inside the content is reported.
      if (page[close] == '<' &&
          lower(page.substr(close, end_tag.size() - 1)) == end_tag.substr(0, end_tag.size() - 1)) {
        break;
      }
    }
    if (page.substr(close, end_tag.size()) != end_tag)
      return "an unclosed <" + t.name + ">" + where;
    const std::string_view content = page.substr(t.end, close - t.end);
    text_from = close + end_tag.size();
    if (t.name == "style") {
      if (styles == 2) return "a third style element" + where;
      // Styles must come in the order of `parts.styles`; the count is tested first to keep the
      // index at 0 or 1.
      if (content != parts.styles[styles++]) return "a style element holds other text" + where;
      continue;
    }
    const bool json = std::find(t.attributes.begin(), t.attributes.end(),
                                std::pair<std::string, std::string>{"type", "application/json"}) !=
                      t.attributes.end();
    if (scripts == 3) return "a fourth script element" + where;
    if (scripts++ == 0) {
      if (!json) return "the first script element is not the chart data" + where;
      // Without a '<' the data can hold neither an end tag nor the start of a comment, so it
      // cannot leave its element.
      if (content.find('<') != std::string_view::npos) return "the chart data holds a '<'" + where;
      data = content;
    } else {
      if (json) return "a second data script" + where;
      // `scripts` was already raised, so the second and third elements, with counts 2 and 3,
      // compare with entries 0 and 1.
      if (content != parts.scripts[scripts - 2]) return "a script element holds other code" + where;
    }
  }
  // Extra elements were refused in the loop, so these two tests find missing ones.
  if (styles != 2) return "the page has " + std::to_string(styles) + " style elements, not 2";
  if (scripts != 3) return "the page has " + std::to_string(scripts) + " script elements, not 3";
  return "";
}

}  // namespace rpcsight_fuzz
