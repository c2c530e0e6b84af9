// A line of the view built within its width, the columns a text takes, and
// the characters of the screen.
#include "export/write/text_view/lines.h"

#include <utility>

#include "export/text/text.h"

namespace rpcsight {

namespace {

// The code point at the start of `text` and its length in bytes; a byte
// that starts no sequence stands for itself.
char32_t next_code_point(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead < 0xC0 || length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return point;
}

// Two columns for the wide characters, taken broadly: a character counted
// wider than the terminal draws it only leaves a column free.
std::size_t columns_of(char32_t point) {
  static constexpr char32_t WIDE[][2] = {
      {0x1100, 0x115F}, {0x2300, 0x257F}, {0x25A0, 0x27BF},   {0x2B00, 0x2BFF},   {0x2E80, 0xA4CF},
      {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
  };
  for (const auto& range : WIDE) {
    if (point >= range[0] && point <= range[1]) return 2;
  }
  return 1;
}

const char* style_code(text_style style) {
  switch (style) {
    case text_style::heading:
      return "\x1b[1m";
    case text_style::spark:
      return "\x1b[36m";
    case text_style::faint:
      return "\x1b[2m";
    case text_style::plain:
      break;
  }
  return "";
}

// The longest start of `text` that takes at most `width` columns, and the
// columns it takes.
std::string_view start_within(std::string_view text, std::size_t width, std::size_t& taken) {
  std::size_t at = 0;
  taken = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    const std::size_t columns = columns_of(next_code_point(text.substr(at), length));
    if (taken + columns > width) break;
    taken += columns;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    std::size_t length = 0;
    width += columns_of(next_code_point(text, length));
    text.remove_prefix(length);
  }
  return width;
}

std::string shown_text(std::string_view bytes, const text_screen& screen) {
  std::string text;
  if (screen.utf8) {
    append_utf8_text(text, bytes);
  } else {
    append_ascii_text(text, bytes);
  }
  return text;
}

std::string cut_to_width(std::string_view text, std::size_t width, bool keep_end,
                         const text_screen& screen) {
  if (display_width(text) <= width) return std::string(text);
  if (width == 0) return "";
  const std::string_view mark = screen.utf8 ? "\xE2\x80\xA6" : "~";
  std::size_t taken = 0;
  if (!keep_end) return std::string(start_within(text, width - 1, taken)) + std::string(mark);
  // The end that fits: the code points' starts and columns, from the back.
  std::vector<std::pair<std::size_t, std::size_t>> points;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    points.emplace_back(at, columns_of(next_code_point(text.substr(at), length)));
  }
  std::size_t begin = text.size();
  for (auto point = points.rbegin(); point != points.rend(); ++point) {
    if (taken + point->second > width - 1) break;
    taken += point->second;
    begin = point->first;
  }
  return std::string(mark) + std::string(text.substr(begin));
}

std::vector<std::string_view> spark_levels(const text_screen& screen) {
  if (!screen.utf8) return {".", ":", "-", "=", "+", "*", "#", "%", "@"};
  return {"\xE2\x96\x81", "\xE2\x96\x82", "\xE2\x96\x83", "\xE2\x96\x84",
          "\xE2\x96\x85", "\xE2\x96\x86", "\xE2\x96\x87", "\xE2\x96\x88"};
}

view_line& view_line::add(std::string_view text, text_style style, std::size_t columns) {
  if (columns == std::string::npos) columns = display_width(text);
  const std::size_t room = width_ > used_ ? width_ - used_ : 0;
  if (columns > room) text = start_within(text, room, columns);
  if (text.empty()) return *this;
  const bool styled = screen_->colour && style != text_style::plain;
  if (styled) bytes_ += style_code(style);
  bytes_ += text;
  if (styled) bytes_ += "\x1b[0m";
  used_ += columns;
  if (text.find_first_not_of(' ') != std::string_view::npos) end_ = bytes_.size();
  return *this;
}

view_line& view_line::pad_to(std::size_t column) {
  if (column > width_) column = width_;
  if (column > used_) {
    bytes_.append(column - used_, ' ');
    used_ = column;
  }
  return *this;
}

view_line& view_line::right(std::string_view text, std::size_t column, text_style style) {
  const std::size_t columns = display_width(text);
  if (column > used_ + columns) pad_to(column - columns);
  return add(text, style, columns);
}

std::string view_line::text() const { return bytes_.substr(0, end_); }

void add_wrapped(std::vector<std::string>& lines, const std::vector<std::string>& words,
                 const text_screen& screen, std::size_t width, text_style style,
                 std::size_t indent) {
  // The words of each line first, so that a line takes its style once.
  std::vector<std::string> texts;
  std::size_t columns = 0;
  for (const std::string& word : words) {
    const std::size_t word_columns = display_width(word);
    if (!texts.empty() && columns + 1 + word_columns <= width) {
      texts.back() += " " + word;
      columns += 1 + word_columns;
      continue;
    }
    texts.push_back(word);
    columns = (texts.size() > 1 ? indent : 0) + word_columns;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    view_line line(screen, width);
    if (i > 0) line.pad_to(indent);
    lines.push_back(line.add(texts[i], style).text());
  }
}

}  // namespace rpcsight
