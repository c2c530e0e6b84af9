// The lines of the terminal view as a terminal shows them: the screen they
// are made for, the characters that screen can show, the columns a text
// takes there, and lines built to a width that they never pass, with
// colour only where the screen takes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpcsight {

// What the view knows of where it is shown.
struct text_screen {
  std::size_t columns = 80;
  // The lines a frame may take when it is redrawn in place; 0 where there
  // is no such bound.
  std::size_t rows = 0;
  bool terminal = false;  // the output is a terminal: frames are redrawn in place
  bool colour = false;
  bool utf8 = true;  // otherwise plain ASCII alone
};

// How a part of a line is shown, where the screen takes colour.
enum class text_style { plain, heading, spark, faint };

// The columns that `text`, valid UTF-8 without control characters, takes
// on a terminal: one a character, two for the wide characters of East
// Asian scripts and emoji, never fewer than a terminal gives it.
std::size_t display_width(std::string_view text);

// A text from the log, as the screen shows it: as every format escapes
// it, and with every byte outside ASCII as \xNN where the screen is not
// UTF-8.
std::string shown_text(std::string_view bytes, const text_screen& screen);

// `text` cut to at most `width` columns: its end kept, after "…" (or "~"
// in ASCII), when `keep_end`, its start otherwise.
std::string cut_to_width(std::string_view text, std::size_t width, bool keep_end,
                         const text_screen& screen);

// The characters of the levels of a sparkline, lowest first: the eight
// blocks U+2581 to U+2588, or nine ASCII characters. A cell that covers
// no time is a space.
std::vector<std::string_view> spark_levels(const text_screen& screen);

// One line of the view, built from left to right within `width` columns:
// what would pass them is cut off.
class view_line {
 public:
  view_line(const text_screen& screen, std::size_t width) : screen_(&screen), width_(width) {}

  // Appends `text`, which takes `columns` columns (display_width if
  // npos), in `style`.
  view_line& add(std::string_view text, text_style style = text_style::plain,
                 std::size_t columns = std::string::npos);
  // Spaces up to `column`, if the line is short of it.
  view_line& pad_to(std::size_t column);
  // `text` right-aligned so that it ends at `column`.
  view_line& right(std::string_view text, std::size_t column, text_style style = text_style::plain);

  std::size_t columns() const { return used_; }
  // The line's bytes, without trailing spaces.
  std::string text() const;

 private:
  const text_screen* screen_;
  std::size_t width_;
  std::size_t used_ = 0;
  std::string bytes_;
  std::size_t end_ = 0;  // of the bytes before the trailing spaces
};

// A text of several words wrapped into lines of at most `width` columns,
// in `style`, each line after the first indented by `indent`.
void add_wrapped(std::vector<std::string>& lines, const std::vector<std::string>& words,
                 const text_screen& screen, std::size_t width, text_style style,
                 std::size_t indent = 2);

}  // namespace rpcsight
