// A log's format from its first bytes, whole or as a pipe gives them.
#include "export/input/recognise.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_compressors.h"

namespace rpcsight {
namespace {

using namespace std::string_literals;
using rpcsight_test::skippable_frame;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The first bytes tell the format; the magic numbers of formats that are not
// read are known too, and text that looks like a magic number is text.
TEST(Recognise, AFormatFromTheFirstBytes) {
  const struct {
    std::string head;
    log_format format;
    std::string name;
  } rows[] = {
      {"\x1f\x8b\x08"s, log_format::gzip, "gzip"},
      {"\xfd\x37\x7a\x58\x5a\x00"s, log_format::xz, "xz"},
      {"\x28\xb5\x2f\xfd"s, log_format::zstd, "zstd"},
      {"BZh91AY&SY"s, log_format::bzip2, "bzip2"},
      {"BZh1\x17\x72\x45\x38\x50\x90"s, log_format::bzip2, "bzip2"},  // an empty stream
      {"\x04\x22\x4d\x18"s, log_format::lz4, "lz4"},
      {skippable_frame("\x10\x00\x00\x00"s, 3) + "\x04\x22\x4d\x18"s, log_format::lz4, "lz4"},
      {skippable_frame("\x10\x00\x00\x00"s) + "\x28\xb5\x2f\xfd"s, log_format::zstd, "zstd"},
      // A skippable frame that ends beyond the head is zstd's.
      {skippable_frame(std::string(100, 'x')), log_format::zstd, "zstd"},
      {"\x1f\x9d\x90"s, log_format::other, "compress (.Z)"},
      {"LZIP\x01\x0c"s, log_format::other, "lzip"},
      {"\x89LZO\x00\x0d\x0a\x1a\x0a"s, log_format::other, "lzop"},
      {"\x5d\x00\x00\x80\x00"s, log_format::other, "lzma"},
      {"\x02\x21\x4c\x18"s, log_format::other, "lz4 legacy"},
      {"7z\xbc\xaf\x27\x1c"s, log_format::other, "7z"},
      {"PK\x03\x04"s, log_format::other, "zip"},
      {"Rar!\x1a\x07\x00"s, log_format::other, "rar"},
      {"# startlog\n"s, log_format::plain, ""},
      {""s, log_format::plain, ""},
      {"\x1f"s, log_format::plain, ""},
      {"\x1f\x8c more\n"s, log_format::plain, ""},
      {"BZh9 is a name\n"s, log_format::plain, ""},
      {"BZh0"s + "1AY&SY"s, log_format::plain, ""},
      {"LZIP is a name\n"s, log_format::plain, ""},
      {"PK is a name\n"s, log_format::plain, ""},
      {"\x50\x2a\x4d"s, log_format::plain, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.head));
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), true);
    EXPECT_EQ(found.format, r.format);
    EXPECT_EQ(found.name, r.name);
    EXPECT_FALSE(found.wants_more);
    if (r.format == log_format::other) {
      EXPECT_STRNE(found.tool, "");
    }
  }
}

// Bytes that a pipe gives a few at a time: more are asked for only while
// they could still begin a magic number, so that a log whose writer pauses
// after a short first line is not waited for.
TEST(Recognise, AsksForMoreFirstBytesOnlyWhileTheyCouldBeginAMagicNumber) {
  const struct {
    std::string head;
    bool wants_more;
    log_format format;
  } rows[] = {
      {""s, true, log_format::plain},
      {"#"s, false, log_format::plain},
      {"\x1f"s, true, log_format::plain},
      {"\x1f\x8b"s, false, log_format::gzip},
      {"BZh9"s, true, log_format::plain},
      {"BZh9\x31\x41"s, true, log_format::plain},
      {"BZh9 "s, false, log_format::plain},
      {"\x5d"s, true, log_format::plain},
      {"\x5a\x2a"s, true, log_format::plain},
      {"\x5a\x2a\x4d\x18\x04\x00"s, true, log_format::zstd},
      {skippable_frame("abcd"), true, log_format::zstd},
      {skippable_frame("abcd") + "\x28\xb5"s, true, log_format::zstd},
      {skippable_frame("abcd") + "\x04\x22\x4d\x18"s, false, log_format::lz4},
      {skippable_frame("abcd") + "\x28\xb5\x2f\xfd"s, false, log_format::zstd},
      // A skippable frame that runs on past the head: the head is full, and
      // what it holds must do.
      {skippable_frame(std::string(100, 'x')).substr(0, 40), true, log_format::zstd},
      {skippable_frame(std::string(100, 'x')).substr(0, HEAD_SIZE), false, log_format::zstd},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.head));
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), false);
    EXPECT_EQ(found.wants_more, r.wants_more);
    EXPECT_EQ(found.format, r.format);
  }
}

}  // namespace
}  // namespace rpcsight
