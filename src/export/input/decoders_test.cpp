/*
 * Runs whole files held in memory through recognition and decoding, then checks the format found,
 * the text given back and the state at the end. The tables are built from compressors, functions
 * that turn a text into a file's bytes, and small wrappers cut, damage or lengthen what a good one
 * makes. Such a file goes to decode_all, which picks the decoder by the first bytes, as
 * recognised, and calls it until it leaves decoded::going. Other tests ask for the recognised
 * format, the verdict on a head or the failure message directly, and the last one decodes files
 * that the command line tools write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/decoder.h"
#include "export/input/failure_reason.h"
#include "export/input/recognise.h"
#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight {
namespace {

using namespace std::string_literals;
using rpcsight_test::bzip2_of;
using rpcsight_test::compressor;
using rpcsight_test::gzip_of;
using rpcsight_test::in_ci;
using rpcsight_test::log_text;
using rpcsight_test::lz4_of;
using rpcsight_test::on_path;
using rpcsight_test::plain_of;
using rpcsight_test::run_command;
using rpcsight_test::skippable_frame;
using rpcsight_test::temp_dir;
using rpcsight_test::twice;
using rpcsight_test::with_xz_dictionary;
using rpcsight_test::write_file;
using rpcsight_test::xz_of;
using rpcsight_test::zstd_frame_with_window;
using rpcsight_test::zstd_of;

// The recogniser and the decoders take unsigned bytes while the tests hold strings. The pointer
// borrows the view's bytes, so the string behind it must outlive its use.
const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// What decode_all found. An end still at going means that no decoder was run, as for a format that
// is recognised but not read.
struct decoded_file {
  recognised_format format;
  std::string text;
  decoded end = decoded::going;
};

// Decodes a whole file from memory as the input does: told by its first
// bytes, fed `in_step` bytes at a time (what a call leaves is given again
// with more), with room for `out_step` bytes. Plain text is itself.
decoded_file decode_all(std::string_view file, std::size_t in_step, std::size_t out_step) {
  decoded_file result;
  // The last argument says that no more bytes will come, so a file shorter than HEAD_SIZE gets a
  // final answer too instead of a request for more.
  result.format = recognise(bytes_of(file), std::min(file.size(), HEAD_SIZE), true);
  if (result.format.format == log_format::plain) {
    result.text = file;
    result.end = decoded::finished;
    return result;
  }
  const std::unique_ptr<log_decoder> decoder = make_decoder(result.format.format);
  // Leaves the text empty and end at going, which the legacy lz4 row of the tools test expects.
  if (decoder == nullptr) return result;
  std::vector<char> out(out_step);
  std::size_t at = 0;
  // Only the decoder's state ends the loop, so a decoder must leave going once it has been told
  // that the input is at its end and has nothing more to give.
  while (result.end == decoded::going) {
    // With 10 bytes and in_step 7, the first call gets 7 bytes and is not the last. If it uses 5,
    // the next gets the other 5 and is. Once all is used, n is 0 and the call still counts as
    // last, so text that had no room before can come out without new input.
    const std::size_t n = std::min(in_step, file.size() - at);
    const decode_step step =
        decoder->decode(bytes_of(file) + at, n, out.data(), out.size(), at + n == file.size());
    // A count above n would carry at past the end of the file, and file.size() - at would then
    // wrap to a huge size.
    EXPECT_LE(step.used, n);
    EXPECT_LE(step.made, out.size());
    at += step.used;
    result.text.append(out.data(), step.made);
    result.end = step.state;
  }
  // It stays where it ended.
  const decode_step after =
      decoder->decode(bytes_of(file) + at, file.size() - at, out.data(), out.size(), true);
  // The extra call offers whatever was left unread, which need not be empty when the decoder
  // stopped early. The verdict must hold and no text may follow it.
  EXPECT_EQ(after.state, result.end);
  EXPECT_EQ(after.made, 0u);
  return result;
}

// Keeps the first keep_of_8 eighths of the file, rounded down: 1001 bytes with 4 leave 1001 * 4 /
// 8 = 500. The compressor is captured by value, since the function returned outlives the
// arguments.
compressor cut(const compressor& make, std::size_t keep_of_8) {
  return [make, keep_of_8](std::string_view text) {
    std::string file = make(text);
    return file.substr(0, file.size() * keep_of_8 / 8);
  };
}

// The file must hold at least this many bytes: otherwise the subtraction wraps and substr returns
// the file uncut. Three bytes off a gzip file end it inside the size field of its trailer, when
// all the text may already have been given.
compressor without_last(const compressor& make, std::size_t bytes) {
  return [make, bytes](std::string_view text) {
    std::string file = make(text);
    return file.substr(0, file.size() - bytes);
  };
}

// Changes 16 bytes from the middle on, bytes 50 to 65 of a file of 100. XOR with a value other
// than zero alters each of them for certain. The file must hold at least 31 bytes, or the loop
// runs past its end.
compressor damaged(const compressor& make) {
  return [make](std::string_view text) {
    std::string file = make(text);
    for (std::size_t i = file.size() / 2; i < file.size() / 2 + 16; ++i) file[i] ^= 0x55;
    return file;
  };
}

// The file before the tail is complete, so the rows built with this ask for the whole text as well
// as for the refusal.
compressor followed_by(const compressor& make, const std::string& tail) {
  return [make, tail](std::string_view text) { return make(text) + tail; };
}

// Unsigned and 32 bits wide, so the largest product here, 512 * MiB = 536870912, fits.
constexpr std::uint32_t MiB = 1u << 20;

// What the decoded text is to be: the text, a start of it (the whole text
// included, where only the end mark is missing), or anything.
enum class gives { all, start, any };

// One file to make and what must come of it. A row that leaves text out demands the whole text,
// even where its end is a failure.
struct format_row {
  const char* name;
  compressor make;
  log_format format;
  decoded end;
  gives text = gives::all;
};

TEST(Decoders, DecodeEveryFormatFromMemoryBackToItsText) {
  // The s suffix keeps the zero bytes of the payload: as a plain C string it would end after its
  // first byte.
  const auto pzstd_shape = [](std::string_view text) {
    return skippable_frame("\x10\x00\x00\x00"s) + zstd_of(text);
  };
  // Puts each half of the text in a frame of its own. The whole comes back only if the decoder
  // goes on after a frame's end and passes over skippable frames, an empty one included.
  const auto skippable_between = [](const compressor& make) {
    return [make](std::string_view text) {
      const std::size_t cut = text.size() / 2;
      return skippable_frame("first") + make(text.substr(0, cut)) + skippable_frame("", 15) +
             make(text.substr(cut));
    };
  };
  // The window is 1 KiB shifted left by the exponent, plus that many eighths of it. 17 and 0 give
  // 128 MiB, exactly the limit; 17 and 1 give 144 MiB, the next size that the header can state; 21
  // and 0 give 2 GiB.
  const auto zstd_window = [](unsigned exponent, unsigned eighths) {
    return [exponent, eighths](std::string_view text) {
      return zstd_frame_with_window(text, exponent, eighths);
    };
  };
  // The xz decoder's memory limit is 128 MiB for the dictionary and 1 MiB for its own state. A
  // dictionary of 129 MiB would take all of that and leave nothing for the state, so it is
  // refused.
  const auto xz_dictionary = [](std::uint32_t size) {
    return [size](std::string_view text) { return with_xz_dictionary(xz_of(text), size); };
  };
  // The same trailing text ends differently by format: the gzip and bzip2 rows expect trailing
  // garbage, while the zstd and lz4 libraries look for another frame's magic number there and
  // report an error, which counts as damaged.
  const std::vector<format_row> rows = {
      {"plain", plain_of, log_format::plain, decoded::finished},
      {"gzip", gzip_of, log_format::gzip, decoded::finished},
      {"gzip, two members", twice(gzip_of), log_format::gzip, decoded::finished},
      {"xz", xz_of, log_format::xz, decoded::finished},
      {"xz, two streams", twice(xz_of), log_format::xz, decoded::finished},
      {"xz, two streams with padding between",
       [](std::string_view text) {
         // Padding between xz streams must be a multiple of four zero bytes, as these 8 are. The
         // first stream holds just 5 bytes of text, so the text must be at least that long.
         return xz_of(text.substr(0, 5)) + std::string(8, '\0') + xz_of(text.substr(5));
       },
       log_format::xz, decoded::finished},
      {"zstd", zstd_of, log_format::zstd, decoded::finished},
      {"zstd, two frames", twice(zstd_of), log_format::zstd, decoded::finished},
      {"zstd after a skippable frame", pzstd_shape, log_format::zstd, decoded::finished},
      {"zstd, skippable frames first and between", skippable_between(zstd_of), log_format::zstd,
       decoded::finished},
      {"bzip2", bzip2_of, log_format::bzip2, decoded::finished},
      {"bzip2, two streams", twice(bzip2_of), log_format::bzip2, decoded::finished},
      {"lz4", lz4_of, log_format::lz4, decoded::finished},
      {"lz4, two frames", twice(lz4_of), log_format::lz4, decoded::finished},
      {"lz4, skippable frames first and between", skippable_between(lz4_of), log_format::lz4,
       decoded::finished},
      // The largest window and dictionary that are granted.
      {"zstd, window of 128 MiB", zstd_window(17, 0), log_format::zstd, decoded::finished},
      {"xz, dictionary of 128 MiB", xz_dictionary(128 * MiB), log_format::xz, decoded::finished},

      {"zstd, window over 128 MiB", zstd_window(17, 1), log_format::zstd, decoded::too_large,
       gives::start},
      {"zstd, window of 2 GiB after a skippable frame",
       [](std::string_view text) {
         // The file starts with a frame that is in order, so the window is met only after the
         // decoder has moved on to the second frame.
         return skippable_frame("\x10\x00\x00\x00"s) + zstd_frame_with_window(text, 21, 0);
       },
       log_format::zstd, decoded::too_large, gives::start},
      {"xz, dictionary of 129 MiB", xz_dictionary(129 * MiB), log_format::xz, decoded::too_large,
       gives::start},
      {"xz, dictionary of 512 MiB", xz_dictionary(512 * MiB), log_format::xz, decoded::too_large,
       gives::start},

      {"gzip cut in half", cut(gzip_of, 4), log_format::gzip, decoded::cut_short, gives::start},
      {"gzip without its last bytes", without_last(gzip_of, 3), log_format::gzip,
       decoded::cut_short, gives::start},
      {"xz cut", cut(xz_of, 5), log_format::xz, decoded::cut_short, gives::start},
      {"zstd cut", cut(zstd_of, 3), log_format::zstd, decoded::cut_short, gives::start},
      {"bzip2 cut", cut(bzip2_of, 5), log_format::bzip2, decoded::cut_short, gives::start},
      {"bzip2 without its last byte", without_last(bzip2_of, 1), log_format::bzip2,
       decoded::cut_short, gives::start},
      {"lz4 cut", cut(lz4_of, 5), log_format::lz4, decoded::cut_short, gives::start},
      {"lz4 without its checksum", without_last(lz4_of, 4), log_format::lz4, decoded::cut_short,
       gives::start},
      {"skippable frame cut",
       [](std::string_view) { return skippable_frame(std::string(100, 'x')).substr(0, 40); },
       log_format::zstd, decoded::cut_short, gives::start},

      {"gzip damaged", damaged(gzip_of), log_format::gzip, decoded::damaged, gives::any},
      {"xz damaged", damaged(xz_of), log_format::xz, decoded::damaged, gives::any},
      {"zstd damaged", damaged(zstd_of), log_format::zstd, decoded::damaged, gives::any},
      {"bzip2 damaged", damaged(bzip2_of), log_format::bzip2, decoded::damaged, gives::any},
      {"lz4 damaged", damaged(lz4_of), log_format::lz4, decoded::damaged, gives::any},

      // Bytes after the last member are never passed over.
      {"gzip followed by text", followed_by(gzip_of, "# startlog\n"), log_format::gzip,
       decoded::trailing_garbage},
      {"bzip2 followed by text", followed_by(bzip2_of, "# startlog\n"), log_format::bzip2,
       decoded::trailing_garbage},
      {"bzip2 followed by zeros", followed_by(bzip2_of, std::string(8, '\0')), log_format::bzip2,
       decoded::trailing_garbage},
      {"zstd followed by text", followed_by(zstd_of, "# startlog\n"), log_format::zstd,
       decoded::damaged},
      {"lz4 followed by text", followed_by(lz4_of, "# startlog\n"), log_format::lz4,
       decoded::damaged},
  };
  // Steps of a byte or a few go through every decoder's state on a short
  // text; the long one spans many blocks of every format.
  const std::string short_text = log_text(40000);
  const std::string long_text = log_text(1000000);
  // The last pair offers twice as much input as there is room for output, so a decoder runs out of
  // room first and must keep its place between calls.
  const struct {
    std::size_t in, out;
  } steps[] = {{1, 1}, {7, 13}, {4093, 4096}, {std::size_t{256} << 10, std::size_t{128} << 10}};
  for (const format_row& r : rows) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(r.name) + ", steps of " + std::to_string(step.in) + " and " +
                   std::to_string(step.out));
      // 1, 7 and 4093 all lie below 4096 and take the short text; only the step of 256 KiB takes
      // the long one.
      const std::string& text = step.in < 4096 ? short_text : long_text;
      const std::string file = r.make(text);
      const decoded_file back = decode_all(file, step.in, step.out);
      EXPECT_EQ(back.format.format, r.format);
      EXPECT_EQ(back.end, r.end);
      switch (r.text) {
        case gives::all:
          // Compared inside EXPECT_TRUE so that a failure prints two sizes and not the texts
          // themselves.
          EXPECT_TRUE(back.text == text) << back.text.size() << " bytes of " << text.size();
          break;
        case gives::start:
          // Text beyond the original fails too: compare stops at the end of text, and a shorter
          // string is not equal to a longer one. No text at all passes, as when a window is
          // refused in the header.
          EXPECT_TRUE(text.compare(0, back.text.size(), back.text) == 0);
          break;
        case gives::any:
          // Wrong bytes may be handed out before a checksum further on shows the damage, so the
          // text proves nothing here.
          break;
      }
    }
  }
  // A file of skippable frames alone holds nothing.
  const decoded_file empty = decode_all(skippable_frame("x") + skippable_frame(""), 5, 5);
  // zstd and lz4 share the skippable frame, and with no other frame after it to decide, the answer
  // is zstd.
  EXPECT_EQ(empty.format.format, log_format::zstd);
  EXPECT_EQ(empty.end, decoded::finished);
  EXPECT_EQ(empty.text, "");
}

// The first bytes tell the format; the magic numbers of formats that are not
// read are known too, and text that looks like a magic number is text.
TEST(Decoders, RecogniseAFormatFromTheFirstBytes) {
  // The s suffix makes each head a string of its full length, zero bytes included; the xz magic
  // number would otherwise lose its last byte.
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
    // The heads hold unprintable bytes, which PrintToString escapes.
    SCOPED_TRACE(testing::PrintToString(r.head));
    // With no more bytes to come, a head that stops inside a magic number, such as 1f alone, is
    // settled as plain; the next test gets a request for more from the same byte.
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), true);
    EXPECT_EQ(found.format, r.format);
    EXPECT_EQ(found.name, r.name);
    EXPECT_FALSE(found.wants_more);
    // A format that is not read must name a tool that reads it, since the failure message offers
    // that command to the user.
    if (r.format == log_format::other) {
      EXPECT_STRNE(found.tool, "");
    }
  }
}

// Bytes that a pipe gives a few at a time: more are asked for only while
// they could still begin a magic number, so that a log whose writer pauses
// after a short first line is not waited for.
TEST(Decoders, AskForMoreFirstBytesOnlyWhileTheyCouldBeginAMagicNumber) {
  // The format is the answer as it stands so far, and may change while more is wanted. A skippable
  // frame of four bytes is zstd for now, since the magic number after it is still to come; two
  // bytes of that number leave it open, and all four settle it as zstd or lz4.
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
    // Here false says that more bytes may follow, which is what allows wants_more to be set.
    const recognised_format found = recognise(bytes_of(r.head), r.head.size(), false);
    EXPECT_EQ(found.wants_more, r.wants_more);
    EXPECT_EQ(found.format, r.format);
  }
}

// The first bytes alone find a window over the limit, so that such a log
// fails before anything is read; a good head is just going.
TEST(Decoders, DecodeHeadFindsAWindowOverTheLimit) {
  const std::string text = log_text(10000);
  // The second zstd file has its window after a skippable frame of 12 bytes: 4 of magic number, 4
  // of size and 4 of payload. The head must therefore reach past the first frame to find it.
  const struct {
    const char* name;
    std::string file;
    log_format format;
    decoded state;
  } rows[] = {
      {"zstd", zstd_of(text), log_format::zstd, decoded::going},
      {"zstd, window of 2 GiB",
       skippable_frame("\x10\x00\x00\x00"s) + zstd_frame_with_window(text, 21, 0), log_format::zstd,
       decoded::too_large},
      {"xz", xz_of(text), log_format::xz, decoded::going},
      {"xz, dictionary of 512 MiB", with_xz_dictionary(xz_of(text), 512 * MiB), log_format::xz,
       decoded::too_large},
      {"gzip", gzip_of(text), log_format::gzip, decoded::going},
      {"bzip2", bzip2_of(text), log_format::bzip2, decoded::going},
      {"lz4", lz4_of(text), log_format::lz4, decoded::going},
      {"plain", text, log_format::plain, decoded::going},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The size passed is HEAD_SIZE whatever the file's own size, so each file in the table must be
    // at least that long.
    EXPECT_EQ(decode_head(r.format, bytes_of(r.file), HEAD_SIZE), r.state);
  }
}

// The log's name arrives already quoted and appears only in reasons that suggest a command. When
// it is empty, the command is given without a file name and without a stray space.
TEST(Decoders, FailureReasonsNameTheFormatAndTheWayThrough) {
  const recognised_format gzip{log_format::gzip, "gzip"};
  const recognised_format zstd{log_format::zstd, "zstd"};
  const recognised_format xz{log_format::xz, "xz"};
  // The third field is the command that the message quotes. The other formats leave it out, though
  // the zstd and xz messages for too_large still suggest one.
  const recognised_format lzip{log_format::other, "lzip", "lzip -dc"};
  // The unsupported state reads differently by format: for xz, which has a decoder, it is the
  // options that are refused; for lzip it is the format as a whole.
  const struct {
    recognised_format format;
    decoded state;
    std::string log;
    std::string reason;
  } rows[] = {
      {gzip, decoded::damaged, "\"a.gz\"", "damaged gzip data"},
      {xz, decoded::unsupported, "\"a.xz\"", "unsupported xz options"},
      {gzip, decoded::trailing_garbage, "\"a.gz\"", "trailing garbage after gzip data"},
      {gzip, decoded::cut_short, "\"a.gz\"", "unexpected end of compressed data"},
      {gzip, decoded::no_memory, "\"a.gz\"", "Cannot allocate memory"},
      {zstd, decoded::too_large, "\"a.zst\"",
       "zstd window larger than 128 MiB; read it with zstd -dc --long=31 \"a.zst\" | "
       "rpcsight-export"},
      {xz, decoded::too_large, "\"a.xz\"",
       "xz dictionary larger than 128 MiB; read it with xz -dc \"a.xz\" | rpcsight-export"},
      {zstd, decoded::too_large, "",
       "zstd window larger than 128 MiB; read it with zstd -dc --long=31 | rpcsight-export"},
      {lzip, decoded::unsupported, "\"a.lz\"",
       "lzip data is not supported; read it with lzip -dc \"a.lz\" | rpcsight-export"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(failure_reason(r.format, r.state, r.log), r.reason);
  }
}

// Shapes that only the tools write: pzstd's skippable frames, the header of
// a frame compressed from a pipe with a long window, an lz4 frame, and the
// dictionary that xz writes in the block header as it was asked for.
TEST(Decoders, DecodeFilesMadeByTheCompressionTools) {
  struct row {
    const char* tool;
    std::string command;  // $1 is the text, $2 the file to write
    log_format format;
    decoded end;
  };
  // A window of --long=27 is 2 to the 27th, 128 MiB, and is granted; 31 makes it 2 GiB, which is
  // refused though the text is far smaller. Legacy lz4 is recognised but has no decoder, so its
  // end stays at going.
  const std::vector<row> rows = {
      {"pzstd", "pzstd -q -p 2 -c \"$1\" > \"$2\" && pzstd -q -c \"$1\" >> \"$2\"",
       log_format::zstd, decoded::finished},
      {"zstd", "zstd -q --long=27 -c < \"$1\" > \"$2\"", log_format::zstd, decoded::finished},
      {"zstd", "zstd -q --long=31 -c < \"$1\" > \"$2\"", log_format::zstd, decoded::too_large},
      {"bzip2", "bzip2 -c \"$1\" > \"$2\" && bzip2 -1 -c \"$1\" >> \"$2\"", log_format::bzip2,
       decoded::finished},
      {"lz4", "lz4 -q -c \"$1\" > \"$2\" && lz4 -q -BD -B4 -c \"$1\" >> \"$2\"", log_format::lz4,
       decoded::finished},
      {"lz4", "lz4 -q -l -c \"$1\" > \"$2\"", log_format::other, decoded::going},
      {"xz", "xz --lzma2=preset=1,dict=128MiB -c \"$1\" > \"$2\"", log_format::xz,
       decoded::finished},
      {"xz", "xz --lzma2=preset=1,dict=512MiB -c \"$1\" > \"$2\"", log_format::xz,
       decoded::too_large},
  };
  // Asks for all the tools before the first file is made.
  for (const row& r : rows) REQUIRE_TOOL(r.tool);
  temp_dir dir;
  const std::string text = log_text(300000, 5);
  write_file(dir.file("log"), text);
  for (const row& r : rows) {
    SCOPED_TRACE(r.command);
    // After the script, sh takes the next argument as $0, hence the second "sh"; the two paths
    // then become $1 and $2. Each command opens its output with > first, so nothing of the row
    // before remains.
    const rpcsight_test::tool_result made =
        run_command({"sh", "-c", r.command, "sh", dir.file("log"), dir.file("compressed")});
    // Stops the test, since a failed command leaves no file worth decoding.
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string file = rpcsight_test::read_file(dir.file("compressed"));
    const decoded_file back = decode_all(file, 65536, 65536);
    EXPECT_EQ(back.format.format, r.format);
    EXPECT_EQ(back.end, r.end);
    // Read off the command itself: one that appends with >> has written the text a second time. A
    // new row that appends must therefore hold the text exactly twice.
    const bool twice = r.command.find(">>") != std::string::npos;
    if (r.end == decoded::finished) {
      EXPECT_TRUE(back.text == (twice ? text + text : text)) << back.text.size() << " bytes";
    } else {
      // A window or dictionary over the limit is refused before any text is decoded, and a format
      // without a decoder gives none.
      EXPECT_EQ(back.text, "");
    }
  }
}

}  // namespace
}  // namespace rpcsight
