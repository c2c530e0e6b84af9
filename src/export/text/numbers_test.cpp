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

}  // namespace
}  // namespace rpcsight
