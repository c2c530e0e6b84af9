// Counts, shares and sizes as the formats and the progress line write them.
#include "export/text/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rpcsight {
namespace {

// A count is the store's 64 bits read as signed, as the report prints it;
// the page groups its digits by three.
TEST(AppendCount, WritesTheSignedValuePlainOrGrouped) {
  struct row {
    std::uint64_t count;
    const char* plain;
    const char* grouped;
  };
  const row rows[] = {
      {0, "0", "0"},
      {7, "7", "7"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {123456, "123456", "123,456"},
      {1234567, "1234567", "1,234,567"},
      {static_cast<std::uint64_t>(-1), "-1", "-1"},
      {static_cast<std::uint64_t>(-1000), "-1000", "-1,000"},
      {static_cast<std::uint64_t>(-123456), "-123456", "-123,456"},
      {INT64_MAX, "9223372036854775807", "9,223,372,036,854,775,807"},
      {std::uint64_t{1} << 63, "-9223372036854775808", "-9,223,372,036,854,775,808"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.plain);
    std::string text = "x";
    append_count(text, r.count);
    EXPECT_EQ(text, std::string("x") + r.plain);
    EXPECT_EQ(count_text(r.count, count_style::grouped), r.grouped);
  }
}

TEST(FormatSize, ShowsDecimalUnitsWithOneDecimalBelowTen) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } rows[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1049, "1.0 kB"},
      {1051, "1.1 kB"},
      {9949, "9.9 kB"},
      {9950, "10 kB"},
      {180000000, "180 MB"},
      {999499, "999 kB"},
      // What would show as 1000 of a unit is the next unit's 1.0.
      {999500, "1.0 MB"},
      {1200000000, "1.2 GB"},
      {3400000000000, "3.4 TB"},
      {18446744073709551615u, "18 EB"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_size(row.bytes), row.text) << row.bytes;
}

}  // namespace
}  // namespace rpcsight
