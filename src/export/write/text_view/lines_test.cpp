// The view's lines: the columns of a text, cutting it, and lines that keep
// within their width.
#include "export/write/text_view/lines.h"

#include <gtest/gtest.h>

#include <string>

namespace rpcsight {
namespace {

TEST(ViewLines, CountTheColumnsATerminalGivesAText) {
  const struct {
    std::string text;
    std::size_t columns;
  } rows[] = {
      {"/export/home", 12},
      {"caf\xC3\xA9", 4},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},       // two ideographs, wide
      {"\xF0\x9F\x93\x81", 2},               // an emoji
      {"\xE2\x96\x81\xE2\x96\x88", 2},       // the sparklines' blocks
      {"a \xE2\x86\x92 b \xE2\x80\xA6", 7},  // an arrow and an ellipsis
      {"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(display_width(row.text), row.columns);
  }
}

TEST(ViewLines, CutATextToItsColumnsKeepingItsEndOrItsStart) {
  text_screen utf8, ascii;
  ascii.utf8 = false;
  const struct {
    std::string text;
    std::size_t width;
    bool keep_end;
    const text_screen& screen;
    std::string cut;
  } rows[] = {
      {"/export/home/long", 17, true, utf8, "/export/home/long"},
      {"/export/home/long", 10, true, utf8, "\xE2\x80\xA6home/long"},
      {"/export/home/long", 10, true, ascii, "~home/long"},
      {"/export/home/long", 10, false, utf8, "/export/h\xE2\x80\xA6"},
      // A wide character is not cut in two.
      {"a\xE6\x97\xA5\xE6\x9C\xAC", 4, true, utf8, "\xE2\x80\xA6\xE6\x9C\xAC"},
      {"a\xE6\x97\xA5\xE6\x9C\xAC", 2, true, utf8, "\xE2\x80\xA6"},
      {"abc", 0, true, utf8, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cut);
    EXPECT_EQ(cut_to_width(row.text, row.width, row.keep_end, row.screen), row.cut);
  }
}

// A line never passes its width, whatever is added to it, and colour
// takes no column.
TEST(ViewLines, ALineKeepsWithinItsWidthAndColourTakesNoColumn) {
  text_screen screen;
  view_line plain(screen, 10);
  plain.add("network").right("12,345", 14).add("more");
  EXPECT_EQ(plain.text(), "network 12");
  EXPECT_EQ(plain.columns(), 10u);
  EXPECT_EQ(view_line(screen, 10).add("ab").pad_to(8).text(), "ab");
  screen.colour = true;
  view_line coloured(screen, 10);
  coloured.add("Packets", text_style::heading).right("12", 10);
  EXPECT_EQ(coloured.text(), "\x1b[1mPackets\x1b[0m 12");
  EXPECT_EQ(coloured.columns(), 10u);
}

TEST(ViewLines, WrapWordsIntoIndentedLinesWithinTheirWidth) {
  text_screen screen;
  std::vector<std::string> lines;
  add_wrapped(lines, {"2026-12-18 12:00:00 to", "2026-12-19 11:59:20,", "8 entries"}, screen, 40,
              text_style::plain);
  EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-18 12:00:00 to",
                                             "  2026-12-19 11:59:20, 8 entries"}));
}

}  // namespace
}  // namespace rpcsight
