// Compressed logs made in the test process with the libraries the export
// reads them with, for the tests of the decoders and of the input.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace rpcsight_test {

// Counter lines with figures that vary, so that the text compresses about
// as badly as a real log does and a compressed log spans several of the
// input's blocks. It is cut anywhere: the formats must not care where.
inline std::string log_text(std::size_t size, unsigned seed = 1) {
  static const char* const NAMES[] = {"/export/home", "/export/src", "/var/mail",
                                      "/export/home/notes.txt"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += NAMES[random() % 4];
    text += ":   " + std::to_string(random() % 100000) + " " + std::to_string(random() % 100) +
            "%  " + std::to_string(random()) + " (";
    for (int i = 0; i < 18; ++i) text += std::to_string(random() % 1000) + (i < 17 ? "/" : ")\n");
  }
  text.resize(size);
  return text;
}

inline std::string gzip_of(std::string_view text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// At the fast preset: the decoder reads every preset alike.
inline std::string xz_of(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

// With a checksum, as the zstd tools write their frames, so that damage is
// always found.
inline std::string zstd_of(std::string_view text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  EXPECT_FALSE(ZSTD_isError(size));
  ZSTD_freeCCtx(context);
  out.resize(size);
  return out;
}

// In blocks of 900 kB, as bzip2 -9 writes them.
inline std::string bzip2_of(std::string_view text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// In blocks of 64 KiB linked to the ones before, so that a log spans
// several, with the content checksum that the lz4 tool writes.
inline std::string lz4_of(std::string_view text) {
  LZ4F_preferences_t preferences{};
  preferences.frameInfo.blockSizeID = LZ4F_max64KB;
  preferences.frameInfo.blockMode = LZ4F_blockLinked;
  preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
  std::string out(LZ4F_compressFrameBound(text.size(), &preferences), '\0');
  const std::size_t size =
      LZ4F_compressFrame(out.data(), out.size(), text.data(), text.size(), &preferences);
  EXPECT_FALSE(LZ4F_isError(size));
  out.resize(size);
  return out;
}

// A skippable frame of zstd and lz4, holding `content`: its magic number is
// 0x184D2A50 plus `variant`.
inline std::string skippable_frame(std::string_view content, unsigned variant = 0) {
  std::string frame = {static_cast<char>(0x50 + variant), 0x2a, 0x4d, 0x18};
  for (int shift = 0; shift < 32; shift += 8) {
    frame += static_cast<char>((content.size() >> shift) & 0xff);
  }
  return frame + std::string(content);
}

// A zstd frame of raw blocks that declares a window of 2^(10 + exponent)
// and `eighths` eighths more, and no content size, as a compressor of a
// stream writes it.
inline std::string zstd_frame_with_window(std::string_view text, unsigned exponent,
                                          unsigned eighths) {
  std::string frame = std::string("\x28\xb5\x2f\xfd");
  frame += '\0';  // no content size, no single segment, no checksum
  frame += static_cast<char>(exponent << 3 | eighths);
  constexpr std::size_t BLOCK = std::size_t{128} * 1024;
  do {
    const std::size_t size = std::min(BLOCK, text.size());
    const std::uint32_t header = (size == text.size() ? 1u : 0u) | std::uint32_t(size) << 3;
    for (int shift = 0; shift < 24; shift += 8) frame += static_cast<char>(header >> shift & 0xff);
    frame += text.substr(0, size);
    text.remove_prefix(size);
  } while (!text.empty());
  return frame;
}

// An xz file whose block asks for a dictionary of `dictionary` bytes; its
// data, made with a smaller one, decodes with it all the same.
inline std::string with_xz_dictionary(std::string file, std::uint32_t dictionary) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  lzma_stream_flags flags;
  EXPECT_EQ(lzma_stream_header_decode(&flags, bytes), LZMA_OK);
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = flags.check;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(bytes[LZMA_STREAM_HEADER_SIZE]);
  EXPECT_EQ(lzma_block_header_decode(&block, nullptr, bytes + LZMA_STREAM_HEADER_SIZE), LZMA_OK);
  static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = dictionary;
  EXPECT_EQ(lzma_block_header_encode(&block, bytes + LZMA_STREAM_HEADER_SIZE), LZMA_OK);
  for (lzma_filter& filter : filters) {
    if (filter.id == LZMA_VLI_UNKNOWN) break;
    std::free(filter.options);
  }
  return file;
}

using compressor = std::function<std::string(std::string_view)>;

inline std::string plain_of(std::string_view text) { return std::string(text); }

// The text in two parts, each compressed on its own, one after the other:
// the cut is inside a line.
inline compressor twice(const compressor& one) {
  return [one](std::string_view text) {
    const std::size_t cut = text.size() / 3 + 7;
    return one(text.substr(0, cut)) + one(text.substr(cut));
  };
}

}  // namespace rpcsight_test
