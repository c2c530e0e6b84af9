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
      // However long the skippable frames, the frame after them tells.
      {skippable_frame(std::string(100, 'x')) + "\x04\x22\x4d\x18"s, log_format::lz4, "lz4"},
      {skippable_frame(std::string(200 << 10, 'x')) + skippable_frame("") + "\x04\x22\x4d\x18"s,
       log_format::lz4, "lz4"},
      {skippable_frame(std::string(SKIPPABLE_LIMIT - 8, 'x')) + "\x04\x22\x4d\x18"s,
       log_format::lz4, "lz4"},
      // Skippable frames alone, or before anything else, are zstd's: its
      // decoder says what is wrong.
      {skippable_frame(std::string(100, 'x')), log_format::zstd, "zstd"},
      {skippable_frame("x") + "\x1f\x8b\x08"s, log_format::zstd, "zstd"},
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
      // A skippable frame that runs on: all of it, and the bytes after it,
      // are wanted.
      {skippable_frame(std::string(100, 'x')).substr(0, 40), true, log_format::zstd},
      {skippable_frame(std::string(100, 'x')).substr(0, HEAD_SIZE), true, log_format::zstd},
      {skippable_frame(std::string(100, 'x')) + "\x04\x22"s, true, log_format::zstd},
      {skippable_frame(std::string(100, 'x')) + "\x04\x22\x4d\x18"s, false, log_format::lz4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.head.substr(0, 80)));
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), false);
    EXPECT_EQ(found.wants_more, r.wants_more);
    EXPECT_EQ(found.format, r.format);
    if (found.wants_more) {
      EXPECT_GT(found.wanted, r.head.size());
    }
  }
  // What a skippable frame wants: itself whole, then a head's worth.
  const std::string frame = skippable_frame(std::string(1000, 'x'));
  EXPECT_EQ(recognise(bytes_of(frame), 8, false).wanted, frame.size() + HEAD_SIZE);
  EXPECT_EQ(recognise(bytes_of(frame), 5, false).wanted, 8 + HEAD_SIZE);
}

// Past SKIPPABLE_LIMIT bytes of skippable frames the log is refused, before
// all of them have come, whether one frame or many run on that far.
TEST(Recognise, RefusesSkippableFramesPastTheLimit) {
  const std::string many = [] {
    std::string frames;
    while (frames.size() <= SKIPPABLE_LIMIT) frames += skippable_frame(std::string(60000, 'x'));
    return frames;
  }();
  const struct {
    const char* what;
    std::string head;
    bool refused;
  } rows[] = {
      {"one frame, up to the limit", skippable_frame(std::string(SKIPPABLE_LIMIT - 8, 'x')), false},
      {"one frame past it, its header alone",
       skippable_frame(std::string(SKIPPABLE_LIMIT - 7, 'x')).substr(0, 8), true},
      {"a frame of 4 GiB", "\x50\x2a\x4d\x18\xff\xff\xff\xff"s, true},
      {"many frames", many, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), false);
    EXPECT_EQ(found.skips_too_far, r.refused);
    if (r.refused) {
      EXPECT_FALSE(found.wants_more);
    }
  }
}

}  // namespace
}  // namespace rpcsight
