#include "export/input/decoders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// LZ4F_getErrorCode() is declared with the library's static part, though the
// shared library has it too; zlib takes const input with ZLIB_CONST.
#define LZ4F_STATIC_LINKING_ONLY
#define ZLIB_CONST
#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace rpcsight {

namespace {

// The window of DECODER_WINDOW_LIMIT, as zstd counts it.
constexpr int ZSTD_WINDOW_LOG_LIMIT = 27;
static_assert(std::uint64_t{1} << ZSTD_WINDOW_LOG_LIMIT == DECODER_WINDOW_LIMIT);
// A dictionary of DECODER_WINDOW_LIMIT and the decoder's own state, which
// is well under a MiB.
constexpr std::uint64_t XZ_MEMORY_LIMIT = DECODER_WINDOW_LIMIT + (std::uint64_t{1} << 20);

// One magic number. `digit_at`, where it is not -1, is a position that
// holds a digit from 1 to 9 instead of the byte written there.
struct magic {
  std::string_view bytes;
  log_format format;
  const char* name;
  const char* tool = "";
  int digit_at = -1;
  // Whether it may follow skippable frames: the frame formats that have them.
  bool framed = false;
};

using namespace std::string_view_literals;

// bzip2 has a magic number of three letters and a digit that text could
// begin with, so the first block's magic or the end-of-stream magic after
// them is part of it. The others are chosen so that no text begins with
// them: each holds a byte that is not printable, and zstd's and lz4's
// skippable frames are looked past before this table.
constexpr magic MAGICS[] = {
    {"\x1f\x8b"sv, log_format::gzip, "gzip"},
    {"\xfd\x37\x7a\x58\x5a\x00"sv, log_format::xz, "xz"},
    {"\x28\xb5\x2f\xfd"sv, log_format::zstd, "zstd", "", -1, true},
    {"BZh0\x31\x41\x59\x26\x53\x59"sv, log_format::bzip2, "bzip2", "", 3},
    {"BZh0\x17\x72\x45\x38\x50\x90"sv, log_format::bzip2, "bzip2", "", 3},
    {"\x04\x22\x4d\x18"sv, log_format::lz4, "lz4", "", -1, true},
    // Formats that are recognised, not read.
    {"\x02\x21\x4c\x18"sv, log_format::other, "lz4 legacy", "lz4 -dc", -1, true},
    {"\x1f\x9d"sv, log_format::other, "compress (.Z)", "gzip -dc"},
    {"LZIP\x01"sv, log_format::other, "lzip", "lzip -dc"},
    {"\x89LZO\x00\x0d\x0a\x1a\x0a"sv, log_format::other, "lzop", "lzop -dc"},
    // The legacy .lzma header: its usual properties byte, then the two low
    // bytes of the dictionary's size, zero for every size the tools choose.
    {"\x5d\x00\x00"sv, log_format::other, "lzma", "xz -dc"},
    {"7z\xbc\xaf\x27\x1c"sv, log_format::other, "7z", "7z x -so"},
    {"PK\x03\x04"sv, log_format::other, "zip", "unzip -p"},
    {"Rar!\x1a\x07"sv, log_format::other, "rar", "unrar p -inul"},
};

enum class match { none, partial, whole };

match matches(const magic& m, const unsigned char* bytes, std::size_t size) {
  const std::size_t n = std::min(size, m.bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool same = static_cast<int>(i) == m.digit_at
                          ? bytes[i] >= '1' && bytes[i] <= '9'
                          : bytes[i] == static_cast<unsigned char>(m.bytes[i]);
    if (!same) return match::none;
  }
  return n == m.bytes.size() ? match::whole : match::partial;
}

// A skippable frame: one of 16 magic numbers, 0x184D2A50 to 0x184D2A5F in
// little-endian order, then the size of what follows in four bytes.
constexpr std::size_t SKIPPABLE_HEADER = 8;

bool skippable_magic(const unsigned char* bytes) {
  return (bytes[0] & 0xf0) == 0x50 && bytes[1] == 0x2a && bytes[2] == 0x4d && bytes[3] == 0x18;
}

// Whether fewer than four bytes could be the start of one.
bool skippable_start(const unsigned char* bytes, std::size_t size) {
  return size < 4 && (size < 1 || (bytes[0] & 0xf0) == 0x50) && (size < 2 || bytes[1] == 0x2a) &&
         (size < 3 || bytes[2] == 0x4d);
}

}  // namespace

// magic := skippable-frame* frame-magic
recognised_format recognise(const unsigned char* head, std::size_t size, bool complete) {
  complete = complete || size >= HEAD_SIZE;
  recognised_format found;
  std::size_t at = 0;
  bool skipped = false;
  while (size - at >= 4 && skippable_magic(head + at)) {
    skipped = true;
    if (size - at < SKIPPABLE_HEADER) break;
    const std::uint64_t length = std::uint64_t{head[at + 4]} | std::uint64_t{head[at + 5]} << 8 |
                                 std::uint64_t{head[at + 6]} << 16 |
                                 std::uint64_t{head[at + 7]} << 24;
    if (length > size - at - SKIPPABLE_HEADER) {
      at = size;
      break;
    }
    at += SKIPPABLE_HEADER + static_cast<std::size_t>(length);
  }
  bool partial = false;
  for (const magic& m : MAGICS) {
    if (skipped && !m.framed) continue;
    const match how = matches(m, head + at, size - at);
    if (how == match::whole) {
      found.format = m.format;
      found.name = m.name;
      found.tool = m.tool;
      return found;
    }
    partial = partial || how == match::partial;
  }
  if (skipped) {
    // Whatever follows the skippable frames, the zstd decoder tells it.
    found.format = log_format::zstd;
    found.name = "zstd";
    found.wants_more = !complete;
    return found;
  }
  partial = partial || skippable_start(head, size);
  found.wants_more = partial && !complete;
  return found;
}

decode_step log_decoder::decode(const unsigned char* in, std::size_t in_size, char* out,
                                std::size_t out_size, bool last) {
  decode_step result;
  if (ended_ != decoded::going) {
    result.state = ended_;
    return result;
  }
  result = step(in, in_size, out, out_size, last);
  if (result.state == decoded::going && result.used == 0 && result.made == 0) {
    if (in_size > 0) {
      result.state = decoded::damaged;
    } else if (last) {
      result.state = decoded::cut_short;
    }
  }
  ended_ = result.state;
  return result;
}

namespace {

// A gzip member must be followed by another member: anything else, zeros
// included, is trailing garbage, so that bytes appended to a compressed log
// are never passed over in silence.
class gzip_decoder final : public log_decoder {
 public:
  gzip_decoder() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~gzip_decoder() override {
    if (ready_) inflateEnd(&z_);
  }
  gzip_decoder(const gzip_decoder&) = delete;
  gzip_decoder& operator=(const gzip_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    if (!ready_) {
      step.state = decoded::no_memory;
      return step;
    }
    in_size = std::min<std::size_t>(in_size, UINT_MAX);
    out_size = std::min<std::size_t>(out_size, UINT_MAX);
    z_.next_in = in;
    z_.avail_in = static_cast<uInt>(in_size);
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(out_size);
    while (z_.avail_out > 0) {
      if (after_member_) {
        if (z_.avail_in == 0) {
          if (last) step.state = decoded::finished;
          break;
        }
        if (z_.next_in[0] != 0x1f || (z_.avail_in > 1 && z_.next_in[1] != 0x8b)) {
          step.state = decoded::trailing_garbage;
          break;
        }
        // inflate() takes all the input it is given before it asks for
        // more, so a second byte not here yet is the next call's first.
        second_byte_due_ = z_.avail_in == 1;
        inflateReset(&z_);
        after_member_ = false;
      } else if (second_byte_due_ && z_.avail_in > 0) {
        if (z_.next_in[0] != 0x8b) {
          step.state = decoded::trailing_garbage;
          break;
        }
        second_byte_due_ = false;
      }
      const int result = inflate(&z_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        after_member_ = true;
      } else if (result == Z_BUF_ERROR || (result == Z_OK && z_.avail_in == 0)) {
        break;
      } else if (result != Z_OK) {
        step.state = result == Z_MEM_ERROR ? decoded::no_memory : decoded::damaged;
        break;
      }
    }
    step.used = in_size - z_.avail_in;
    step.made = out_size - z_.avail_out;
    return step;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool after_member_ = false;
  bool second_byte_due_ = false;
};

// Concatenated streams and the padding between them are read as the xz
// tools read them.
class xz_decoder final : public log_decoder {
 public:
  xz_decoder() { ready_ = lzma_stream_decoder(&s_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK; }
  ~xz_decoder() override { lzma_end(&s_); }
  xz_decoder(const xz_decoder&) = delete;
  xz_decoder& operator=(const xz_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    if (!ready_) {
      step.state = decoded::no_memory;
      return step;
    }
    s_.next_in = in;
    s_.avail_in = in_size;
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = out_size;
    switch (lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN)) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: the data is cut short
        break;
      case LZMA_STREAM_END:
        step.state = decoded::finished;
        break;
      case LZMA_MEM_ERROR:
        step.state = decoded::no_memory;
        break;
      case LZMA_MEMLIMIT_ERROR:
        step.state = decoded::too_large;
        break;
      case LZMA_OPTIONS_ERROR:
        step.state = decoded::unsupported;
        break;
      default:
        step.state = decoded::damaged;
        break;
    }
    step.used = in_size - s_.avail_in;
    step.made = out_size - s_.avail_out;
    return step;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ready_ = false;
};

// Concatenated and skippable frames are read as the zstd tools read them.
class zstd_decoder final : public log_decoder {
 public:
  zstd_decoder() : context_(ZSTD_createDCtx()) {
    if (context_ != nullptr) {
      ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_LIMIT);
    }
  }
  ~zstd_decoder() override { ZSTD_freeDCtx(context_); }
  zstd_decoder(const zstd_decoder&) = delete;
  zstd_decoder& operator=(const zstd_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    if (context_ == nullptr) {
      step.state = decoded::no_memory;
      return step;
    }
    if (in_size == 0 && last && frame_done_) {
      step.state = decoded::finished;
      return step;
    }
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    step.used = input.pos;
    step.made = output.pos;
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          step.state = decoded::no_memory;
          break;
        case ZSTD_error_frameParameter_windowTooLarge:
          step.state = decoded::too_large;
          break;
        default:
          step.state = decoded::damaged;
          break;
      }
      return step;
    }
    // 0: a frame was decoded and all of it handed out.
    frame_done_ = result == 0;
    if (last && input.pos == input.size && frame_done_) step.state = decoded::finished;
    return step;
  }

 private:
  ZSTD_DCtx* context_;
  bool frame_done_ = false;
};

// bzip2 streams one after another, as parallel compressors write them and
// `cat` makes them; what follows a stream must be another one, as for gzip.
// The decoder takes at most about 4 MiB, for blocks of the largest size.
class bzip2_decoder final : public log_decoder {
 public:
  bzip2_decoder() { ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
  ~bzip2_decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }
  bzip2_decoder(const bzip2_decoder&) = delete;
  bzip2_decoder& operator=(const bzip2_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    in_size = std::min<std::size_t>(in_size, UINT_MAX);
    out_size = std::min<std::size_t>(out_size, UINT_MAX);
    const char* next_in = reinterpret_cast<const char*>(in);
    unsigned avail_in = static_cast<unsigned>(in_size);
    char* next_out = out;
    unsigned avail_out = static_cast<unsigned>(out_size);
    while (avail_out > 0) {
      if (after_stream_) {
        if (avail_in == 0) {
          if (last) step.state = decoded::finished;
          break;
        }
        BZ2_bzDecompressEnd(&s_);
        s_ = bz_stream{};
        ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
        after_stream_ = false;
        later_stream_ = true;
      }
      if (!ready_) {
        step.state = decoded::no_memory;
        break;
      }
      // The library's pointers are not const, though it only reads there.
      s_.next_in = const_cast<char*>(next_in);
      s_.avail_in = avail_in;
      s_.next_out = next_out;
      s_.avail_out = avail_out;
      const int result = BZ2_bzDecompress(&s_);
      const bool moved = s_.avail_in != avail_in || s_.avail_out != avail_out;
      next_in = s_.next_in;
      avail_in = s_.avail_in;
      next_out = s_.next_out;
      avail_out = s_.avail_out;
      if (result == BZ_STREAM_END) {
        after_stream_ = true;
      } else if (result == BZ_DATA_ERROR_MAGIC && later_stream_) {
        step.state = decoded::trailing_garbage;
        break;
      } else if (result == BZ_MEM_ERROR) {
        step.state = decoded::no_memory;
        break;
      } else if (result != BZ_OK) {
        step.state = decoded::damaged;
        break;
      } else if (avail_in == 0 || !moved) {
        break;
      }
    }
    step.used = in_size - avail_in;
    step.made = out_size - avail_out;
    return step;
  }

 private:
  bz_stream s_{};
  bool ready_ = false;
  bool after_stream_ = false;
  bool later_stream_ = false;
};

// lz4 frames one after another and the skippable frames among them, with
// blocks of at most 4 MiB, which the format allows no larger.
class lz4_decoder final : public log_decoder {
 public:
  lz4_decoder() {
    ready_ = !LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION));
  }
  ~lz4_decoder() override { LZ4F_freeDecompressionContext(context_); }
  lz4_decoder(const lz4_decoder&) = delete;
  lz4_decoder& operator=(const lz4_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    if (!ready_) {
      step.state = decoded::no_memory;
      return step;
    }
    if (in_size == 0 && last && frame_done_) {
      step.state = decoded::finished;
      return step;
    }
    std::size_t made = out_size;
    std::size_t used = in_size;
    const std::size_t result = LZ4F_decompress(context_, out, &made, in, &used, nullptr);
    step.used = used;
    step.made = made;
    if (LZ4F_isError(result)) {
      step.state = LZ4F_getErrorCode(result) == LZ4F_ERROR_allocation_failed ? decoded::no_memory
                                                                             : decoded::damaged;
      return step;
    }
    // 0: a frame was decoded and all of it handed out.
    frame_done_ = result == 0;
    if (last && used == in_size && frame_done_) step.state = decoded::finished;
    return step;
  }

 private:
  LZ4F_dctx* context_ = nullptr;
  bool ready_ = false;
  bool frame_done_ = false;
};

}  // namespace

std::unique_ptr<log_decoder> make_decoder(log_format format) {
  switch (format) {
    case log_format::gzip:
      return std::make_unique<gzip_decoder>();
    case log_format::xz:
      return std::make_unique<xz_decoder>();
    case log_format::zstd:
      return std::make_unique<zstd_decoder>();
    case log_format::bzip2:
      return std::make_unique<bzip2_decoder>();
    case log_format::lz4:
      return std::make_unique<lz4_decoder>();
    case log_format::plain:
    case log_format::other:
      break;
  }
  return nullptr;
}

decoded decode_head(log_format format, const unsigned char* head, std::size_t size) {
  const std::unique_ptr<log_decoder> decoder = make_decoder(format);
  if (decoder == nullptr) return decoded::going;
  // The head's decompressed bytes are not wanted, only what the decoder
  // says of them; a small head gives a few hundred KiB at most.
  char scratch[4096];
  for (;;) {
    const decode_step step = decoder->decode(head, size, scratch, sizeof scratch, false);
    if (step.state != decoded::going || (step.used == 0 && step.made == 0)) return step.state;
    head += step.used;
    size -= step.used;
  }
}

std::string failure_reason(const recognised_format& format, decoded state, std::string_view log) {
  const auto read_with = [log](std::string_view tool) {
    std::string way = "; read it with ";
    way += tool;
    if (!log.empty()) {
      way += ' ';
      way += log;
    }
    return way + " | rpcsight-export";
  };
  const std::string name = format.name;
  if (format.format == log_format::other)
    return name + " data is not supported" + read_with(format.tool);
  switch (state) {
    case decoded::damaged:
      return "damaged " + name + " data";
    case decoded::unsupported:
      return "unsupported " + name + " options";
    case decoded::trailing_garbage:
      return "trailing garbage after " + name + " data";
    case decoded::cut_short:
      return "unexpected end of compressed data";
    case decoded::too_large:
      if (format.format == log_format::xz) {
        return "xz dictionary larger than 128 MiB" + read_with("xz -dc");
      }
      return "zstd window larger than 128 MiB" + read_with("zstd -dc --long=31");
    case decoded::no_memory:
      return std::strerror(ENOMEM);
    case decoded::going:
    case decoded::finished:
      break;
  }
  return "";
}

}  // namespace rpcsight
