// The output's labels and figures, written as printf writes them.
#include "common/output.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace rpcsight {
namespace {

// The hand-written figures and labels must be what the C library's
// formatting writes for the same widths, at every edge of a long.
TEST(Output, FiguresAndLabelsAreWrittenAsPrintfWritesThem) {
  // Three of these sit around width 8: 9999999 is padded by one space, while 10000000 and -9999999
  // fill it exactly.
  const long figures[] = {0, 7, -7, 9999999, 10000000, -9999999, 123456789012, LONG_MAX, LONG_MIN};
  for (long figure : figures) {
    for (std::size_t width : {std::size_t{0}, std::size_t{8}, std::size_t{40}}) {
      output out;
      out.write_figure(figure, width);
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*ld", static_cast<int>(width), figure);
      EXPECT_EQ(out.text(), expected) << figure << " in " << width;
    }
  }
  // 25 characters just fill the width of 25 and 26 pass it, which must add no space and cut
  // nothing.
  const std::string labels[] = {"", "a:", std::string(25, 'n'), std::string(26, 'n'),
                                std::string(600, 'x')};
  for (const std::string& label : labels) {
    for (std::size_t width : {std::size_t{0}, std::size_t{25}, std::size_t{70}}) {
      output out;
      out.write_left_aligned(label.c_str(), width);
      std::string expected(label.size() + width + 1, '\0');
      expected.resize(static_cast<std::size_t>(std::snprintf(
          expected.data(), expected.size(), "%-*s", static_cast<int>(width), label.c_str())));
      EXPECT_EQ(out.text(), expected) << label.size() << " in " << width;
    }
  }
}

}  // namespace
}  // namespace rpcsight
