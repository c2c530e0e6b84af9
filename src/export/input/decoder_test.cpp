// The decoders fed from memory as the input feeds them: every format and
// its shapes back to the text, the limits on memory, and every way the data
// can fail, at steps of every size.
#include "export/input/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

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
  result.format = recognise(bytes_of(file), std::min(file.size(), HEAD_SIZE), true);
  if (result.format.format == log_format::plain) {
    result.text = file;
    result.end = decoded::finished;
    return result;
  }
  const std::unique_ptr<log_decoder> decoder = make_decoder(result.format.format);
  if (decoder == nullptr) return result;
  std::vector<char> out(out_step);
  std::size_t at = 0;
  while (result.end == decoded::going) {
    const std::size_t n = std::min(in_step, file.size() - at);
    const decode_step step =
        decoder->decode(bytes_of(file) + at, n, out.data(), out.size(), at + n == file.size());
    EXPECT_LE(step.used, n);
    EXPECT_LE(step.made, out.size());
    at += step.used;
    result.text.append(out.data(), step.made);
    result.end = step.state;
  }
  // It stays where it ended.
  const decode_step after =
      decoder->decode(bytes_of(file) + at, file.size() - at, out.data(), out.size(), true);
  EXPECT_EQ(after.state, result.end);
  EXPECT_EQ(after.made, 0u);
  return result;
}

compressor cut(const compressor& make, std::size_t keep_of_8) {
  return [make, keep_of_8](std::string_view text) {
    std::string file = make(text);
    return file.substr(0, file.size() * keep_of_8 / 8);
  };
}

compressor without_last(const compressor& make, std::size_t bytes) {
  return [make, bytes](std::string_view text) {
    std::string file = make(text);
    return file.substr(0, file.size() - bytes);
  };
}

compressor damaged(const compressor& make) {
  return [make](std::string_view text) {
    std::string file = make(text);
    for (std::size_t i = file.size() / 2; i < file.size() / 2 + 16; ++i) file[i] ^= 0x55;
    return file;
  };
}

compressor followed_by(const compressor& make, const std::string& tail) {
  return [make, tail](std::string_view text) { return make(text) + tail; };
}

constexpr std::uint32_t MiB = 1u << 20;

// What the decoded text is to be: the text, a start of it (the whole text
// included, where only the end mark is missing), or anything.
enum class gives { all, start, any };

struct format_row {
  const char* name;
  compressor make;
  log_format format;
  decoded end;
  gives text = gives::all;
};

std::string pzstd_shape(std::string_view text) {
  return skippable_frame("\x10\x00\x00\x00"s) + zstd_of(text);
}

compressor skippable_between(const compressor& make) {
  return [make](std::string_view text) {
    const std::size_t cut = text.size() / 2;
    return skippable_frame("first") + make(text.substr(0, cut)) + skippable_frame("", 15) +
           make(text.substr(cut));
  };
}

compressor zstd_window(unsigned exponent, unsigned eighths) {
  return [exponent, eighths](std::string_view text) {
    return zstd_frame_with_window(text, exponent, eighths);
  };
}

compressor xz_dictionary(std::uint32_t size) {
  return [size](std::string_view text) { return with_xz_dictionary(xz_of(text), size); };
}

// Decodes each row's file at steps of every size. Steps of a byte or a few
// go through every decoder's state on a short text; the long one spans many
// blocks of every format.
void expect_decoded(const std::vector<format_row>& rows) {
  const std::string short_text = log_text(40000);
  const std::string long_text = log_text(1000000);
  const struct {
    std::size_t in, out;
  } steps[] = {{1, 1}, {7, 13}, {4093, 4096}, {std::size_t{256} << 10, std::size_t{128} << 10}};
  for (const format_row& r : rows) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(r.name) + ", steps of " + std::to_string(step.in) + " and " +
                   std::to_string(step.out));
      const std::string& text = step.in < 4096 ? short_text : long_text;
      const std::string file = r.make(text);
      const decoded_file back = decode_all(file, step.in, step.out);
      EXPECT_EQ(back.format.format, r.format);
      EXPECT_EQ(back.end, r.end);
      switch (r.text) {
        case gives::all:
          EXPECT_TRUE(back.text == text) << back.text.size() << " bytes of " << text.size();
          break;
        case gives::start:
          EXPECT_TRUE(text.compare(0, back.text.size(), back.text) == 0);
          break;
        case gives::any:
          break;
      }
    }
  }
}

TEST(Decoders, DecodeEveryFormatFromMemoryBackToItsText) {
  expect_decoded({
      {"plain", plain_of, log_format::plain, decoded::finished},
      {"gzip", gzip_of, log_format::gzip, decoded::finished},
      {"gzip, two members", twice(gzip_of), log_format::gzip, decoded::finished},
      {"xz", xz_of, log_format::xz, decoded::finished},
      {"xz, two streams", twice(xz_of), log_format::xz, decoded::finished},
      {"xz, two streams with padding between",
       [](std::string_view text) {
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
  });
  // A file of skippable frames alone holds nothing.
  const decoded_file empty = decode_all(skippable_frame("x") + skippable_frame(""), 5, 5);
  EXPECT_EQ(empty.format.format, log_format::zstd);
  EXPECT_EQ(empty.end, decoded::finished);
  EXPECT_EQ(empty.text, "");
}

TEST(Decoders, GrantAWindowOrDictionaryUpToTheLimitAndNoMore) {
  expect_decoded({
      {"zstd, window of 128 MiB", zstd_window(17, 0), log_format::zstd, decoded::finished},
      {"xz, dictionary of 128 MiB", xz_dictionary(128 * MiB), log_format::xz, decoded::finished},
      {"zstd, window over 128 MiB", zstd_window(17, 1), log_format::zstd, decoded::too_large,
       gives::start},
      {"zstd, window of 2 GiB after a skippable frame",
       [](std::string_view text) {
         return skippable_frame("\x10\x00\x00\x00"s) + zstd_frame_with_window(text, 21, 0);
       },
       log_format::zstd, decoded::too_large, gives::start},
      {"xz, dictionary of 129 MiB", xz_dictionary(129 * MiB), log_format::xz, decoded::too_large,
       gives::start},
      {"xz, dictionary of 512 MiB", xz_dictionary(512 * MiB), log_format::xz, decoded::too_large,
       gives::start},
  });
}

TEST(Decoders, FindDataCutShortDamagedOrFollowedByOtherBytes) {
  expect_decoded({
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
  });
}

// The first bytes alone find a window over the limit, so that such a log
// fails before anything is read; a good head is just going.
TEST(Decoders, DecodeHeadFindsAWindowOverTheLimit) {
  const std::string text = log_text(10000);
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
    EXPECT_EQ(decode_head(r.format, bytes_of(r.file), HEAD_SIZE), r.state);
  }
}

// Shapes that only the tools write: pzstd's skippable frames, the header of
// a frame compressed from a pipe with a long window, an lz4 frame, the
// dictionary that xz writes in the block header as it was asked for, and
// gzip's and igzip's members of each level.
TEST(Decoders, DecodeFilesMadeByTheCompressionTools) {
  struct row {
    const char* tool;
    std::string command;  // $1 is the text, $2 the file to write
    log_format format;
    decoded end;
  };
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
      {"gzip", "gzip -1 -c \"$1\" > \"$2\" && gzip -9 -N -c \"$1\" >> \"$2\"", log_format::gzip,
       decoded::finished},
#ifdef RPCSIGHT_GZIP_ISAL
      // ISA-L's own compressor, whose blocks and codes are shaped otherwise,
      // is there where its reading is built.
      {"igzip", "igzip -0 -c \"$1\" > \"$2\" && igzip -3 -c \"$1\" >> \"$2\"", log_format::gzip,
       decoded::finished},
#endif
  };
  for (const row& r : rows) REQUIRE_TOOL(r.tool);
  temp_dir dir;
  const std::string text = log_text(300000, 5);
  write_file(dir.file("log"), text);
  for (const row& r : rows) {
    SCOPED_TRACE(r.command);
    const rpcsight_test::tool_result made =
        run_command({"sh", "-c", r.command, "sh", dir.file("log"), dir.file("compressed")});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string file = rpcsight_test::read_file(dir.file("compressed"));
    const decoded_file back = decode_all(file, 65536, 65536);
    EXPECT_EQ(back.format.format, r.format);
    EXPECT_EQ(back.end, r.end);
    const bool twice = r.command.find(">>") != std::string::npos;
    if (r.end == decoded::finished) {
      EXPECT_TRUE(back.text == (twice ? text + text : text)) << back.text.size() << " bytes";
    } else {
      EXPECT_EQ(back.text, "");
    }
  }
}

}  // namespace
}  // namespace rpcsight
