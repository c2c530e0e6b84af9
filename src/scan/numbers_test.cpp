// The reading of figures against the platform's strtol, on tricky and on
// random texts, and the adding of figures to counts.
#include "scan/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "scan/line_reader.h"

namespace rpcsight {
namespace {

struct platform_reading {
  bool has_digits;
  std::int32_t value;  // strtol's value cut to 32 bits; 0 without digits
  std::size_t length;  // characters strtol consumed
};

platform_reading read_with_strtol(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Without a digit strtol sets `end` back to the start, even if it passed spaces or a sign.
  bool has_digits = end != text.c_str();
  // Keeps the low 32 bits: "2147483648" gives -2147483648, and a figure held at the signed 64-bit
  // maximum gives -1.
  return {has_digits, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)),
          static_cast<std::size_t>(end - text.c_str())};
}

void expect_same_as_platform(const std::string& text) {
  SCOPED_TRACE("text: \"" + text + "\"");
  platform_reading expected = read_with_strtol(text);
  std::int32_t value = 12345;
  const char* end = parse_figure(text.data(), text.data() + text.size(), value);
  // Must stop here on a mismatch, since a null `end` would go into the subtraction below. It
  // leaves only this function, not the calling test.
  ASSERT_EQ(end != nullptr, expected.has_digits);
  if (expected.has_digits) {
    EXPECT_EQ(value, expected.value);
    EXPECT_EQ(static_cast<std::size_t>(end - text.data()), expected.length);
  } else {
    EXPECT_EQ(value, 12345) << "a failed reading must leave the value alone";
  }
  EXPECT_EQ(figure_or_zero(text.data(), text.data() + text.size()), expected.value);
  // Padding of digits and spaces after the text is no part of the figure.
  for (char pad : {'7', ' '}) {
    // Sevens would lengthen a figure read past the text's end, "12" becoming 1277...; spaces would
    // carry on a search through blank text.
    std::string padded = text + std::string(LINE_PADDING, pad);
    EXPECT_EQ(padded_figure_or_zero(padded.data(), padded.data() + text.size()), expected.value)
        << "with padding of '" << pad << "'";
  }

  // scanf's %d agrees with strtol on whether there is a number and on its value.
  int scanned = 0;
  // Returns EOF for empty or blank text and 0 for other mismatches, so only 1 means a figure.
  int matched = std::sscanf(text.c_str(), "%d", &scanned);
  EXPECT_EQ(matched == 1, expected.has_digits);
  if (matched == 1) {
    EXPECT_EQ(scanned, expected.value);
  }
}

TEST(ParseFigure, AgreesWithThePlatformOnTrickyTexts) {
  // An octal escape takes at most three digits, so the last two texts are byte 1 and byte 0xA0,
  // each before a '5'.
  const char* const cases[] = {
      "0",
      "42",
      "+42",
      "-42",
      "  \t\n\v\f\r7",
      "007",
      "-0",
      "+",
      "-",
      "+-5",
      "-+5",
      "- 5",
      "",
      " ",
      "x1",
      "12x",
      "5)",
      "/3",
      "1/2",
      "2147483647",
      "2147483648",
      "-2147483648",
      "-2147483649",
      "4294967295",
      "4294967296",
      "99999999999",
      "-99999999999",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "99999999999999999999999999",
      "-99999999999999999999999999",
      "00000000000000000000000000000000042",
      "922337203685477580",
      "9223372036854775799",
      "9223372036854775810",
      "-9223372036854775807",
      "\0015",
      "\2405",
  };
  for (const char* text : cases) expect_same_as_platform(text);
}

TEST(ParseFigure, AgreesWithThePlatformOnRandomTexts) {
  std::mt19937 rng(20261218);
  const std::string alphabet = " \t\n\v\f\r+-0123456789999x/)(%";
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    std::size_t length = rng() % 24;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    // Up to 21 nines exceed the 19 digits of the signed 64-bit maximum, so saturation is reached.
    if (rng() % 4 == 0) text.insert(rng() % (text.size() + 1), std::string(rng() % 22, '9'));
    // Counts stand right-aligned behind long runs of spaces.
    if (rng() % 4 == 0) text.insert(0, std::string(rng() % 40, ' '));
    expect_same_as_platform(text);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ParseFigure, StopsAtTheEndOfItsRange) {
  // Lines are not NUL-terminated: the reading must not look past `end`.
  const std::string text = "1234";
  std::int32_t value = 0;
  const char* end = parse_figure(text.data(), text.data() + 2, value);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(end, text.data() + 2);
  EXPECT_EQ(parse_figure(text.data(), text.data(), value), nullptr);
}

TEST(AddFigure, NegativeFiguresLowerTheCount) {
  std::uint64_t count = 10;
  add_figure(count, -4);
  EXPECT_EQ(count, 6u);
  // 6 - 7 wraps to 2^64 - 1, which reads as -1 when signed.
  add_figure(count, -7);
  EXPECT_EQ(static_cast<std::int64_t>(count), -1);
}

}  // namespace
}  // namespace rpcsight
