// libFuzzer target: the two readings of gzip, zlib's and ISA-L's, decode the
// same stream, each fed in read sizes of its own, and must give the same
// bytes and come to the same end: finished, damaged, cut short or trailing
// garbage, after the same bytes. Only where both are built.
//
// The first byte chooses what the stream is, mod 4:
//   0, 3  the rest of the input as it is: mutations of whole gzip files
//   1     the rest as text, compressed here into members as bytes 5-11 say,
//         then damaged as they say
//   2     the rest as deflate data behind a header whose flags are byte 5,
//         with the trailer that zlib's decoding of it calls for where the
//         data ends, and the bytes after its end after the trailer
// Bytes 1-4 seed the read sizes. For mode 1:
//   byte 5   the header's flags: FTEXT, FHCRC, FEXTRA, FNAME and FCOMMENT as
//            in the format (bits 0-4); bits 5-7 go to the reserved flags of
//            the last member, with its header checksum mended
//   byte 6   the level (mod 10), bits 4-6 the strategy (mod 5), and bit 7
//            the text repeated to REPEATED_SIZE first, so that ISA-L has
//            blocks to decode past a member's first 32 KiB
//   byte 7   the window's bits, 9 to 15 (mod 7), and bits 4-7 the memory
//            level (mod 9, from 1)
//   byte 8   bits 0-1: 1 to 4 members; bits 2-5: the damage, one of
//            `damage` below (mod 10); bits 6-7: a flush every few hundred
//            bytes, one of flush_of()'s
//   bytes 9-10 where the damage is, a fraction of the stream's length
//   byte 11  the damage's byte
// Every input and output buffer ends at an inaccessible page, so that a
// decoder that reads or writes past what it was given is stopped there.
#include <sys/mman.h>
#include <unistd.h>

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "export/input/decoder.h"
#include "export/input/decoders/decoders.h"

namespace {

using namespace rpcsight;

constexpr std::size_t PARAMETERS = 12;
// A call's most bytes in and out, as the input's own buffer and more.
constexpr std::size_t MOST_IN = std::size_t{300} << 10;
constexpr std::size_t MOST_OUT = std::size_t{300} << 10;
// Deflate data can stand for a thousand times its size; past this much the
// readings are compared on what they gave so far.
constexpr std::size_t OUTPUT_CAP = std::size_t{4} << 20;
constexpr std::size_t REPEATED_SIZE = std::size_t{256} << 10;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "rpcsight_fuzz_gzip: %s\n", what.c_str());
  std::abort();
}

// A buffer whose last byte is followed by a page that may not be touched.
class guarded_buffer {
 public:
  explicit guarded_buffer(std::size_t size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    length_ = (size + page - 1) / page * page + page;
    void* memory =
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) fail("mmap");
    base_ = static_cast<unsigned char*>(memory);
    end_ = base_ + length_ - page;
    if (mprotect(end_, page, PROT_NONE) != 0) fail("mprotect");
  }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  ~guarded_buffer() { munmap(base_, length_); }

  // The last `size` bytes before the guard page.
  unsigned char* last(std::size_t size) const { return end_ - size; }

 private:
  unsigned char* base_ = nullptr;
  unsigned char* end_ = nullptr;
  std::size_t length_ = 0;
};

// Read sizes of every scale: a byte or a few, a page or so, or the size of
// the input's own reads, from a seed.
class read_sizes {
 public:
  explicit read_sizes(std::uint64_t seed) : state_(seed) {}
  std::size_t next(std::size_t most) {
    const std::uint64_t r = random();
    const unsigned scale = r & 7;
    const std::size_t limit = scale < 2 ? 16 : scale < 5 ? 4096 : most;
    return 1 + static_cast<std::size_t>((r >> 8) % limit);
  }

 private:
  // splitmix64.
  std::uint64_t random() {
    std::uint64_t z = state_ += 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

struct reading {
  std::string out;
  decoded end = decoded::going;  // `going` where the output reached OUTPUT_CAP
};

reading read_all(log_decoder& decoder, std::string_view stream, read_sizes sizes) {
  static const guarded_buffer in_buffer(MOST_IN);
  static const guarded_buffer out_buffer(MOST_OUT);
  reading result;
  std::size_t at = 0;
  while (result.end == decoded::going && result.out.size() < OUTPUT_CAP) {
    const std::size_t n = std::min(sizes.next(MOST_IN), stream.size() - at);
    const std::size_t room = sizes.next(MOST_OUT);
    unsigned char* in = in_buffer.last(n);
    std::memcpy(in, stream.data() + at, n);
    char* out = reinterpret_cast<char*>(out_buffer.last(room));
    const decode_step step = decoder.decode(in, n, out, room, at + n == stream.size());
    if (step.used > n || step.made > room) fail("a decoder took or gave more than it had");
    at += step.used;
    result.out.append(out, step.made);
    result.end = step.state;
  }
  return result;
}

// ---- Streams ----------------------------------------------------------------

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint32_t crc_of(std::string_view bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A member's header with the given flags, reserved ones included, and the
// fields they call for.
std::string header_of(unsigned flags) {
  std::string header("\x1f\x8b\x08", 3);
  header.push_back(static_cast<char>(flags));
  header.append("\x01\x02\x03\x04\x00\x03", 6);
  if ((flags & 0x04) != 0)
    header.append(
        "\x06\x00XY\x02\x00"
        "ab",
        8);
  if ((flags & 0x08) != 0) header.append("log\0", 4);
  if ((flags & 0x10) != 0) header.append("note\0", 5);
  if ((flags & 0x02) != 0) {
    const std::uint32_t crc = crc_of(header);
    header.push_back(static_cast<char>(crc & 0xff));
    header.push_back(static_cast<char>((crc >> 8) & 0xff));
  }
  return header;
}

int flush_of(unsigned choice) {
  static const int FLUSHES[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK};
  return FLUSHES[choice & 3];
}

// Raw deflate data of `text` with the given settings.
// Raw deflate data of `text` with the given settings, flushed every few
// hundred bytes where they say so.
std::string deflate_of(std::string_view text, const unsigned char* p) {
  z_stream z{};
  const int level = p[6] % 10;
  const int strategy = (p[6] >> 4 & 7) % 5;
  const int window = 9 + p[7] % 7;
  const int memory = 1 + (p[7] >> 4) % 9;
  if (deflateInit2(&z, level, Z_DEFLATED, -window, memory, strategy) != Z_OK) {
    fail("deflateInit2");
  }
  const int flush = flush_of(p[8] >> 6);
  const std::size_t piece = flush == Z_NO_FLUSH ? text.size() : 300;
  std::string out;
  std::size_t at = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::size_t n = std::min(piece, text.size() - at);
    z.next_in = reinterpret_cast<const Bytef*>(text.data() + at);
    z.avail_in = static_cast<uInt>(n);
    const int mode = at + n == text.size() ? Z_FINISH : flush;
    // Until deflate has taken the piece and has room left over.
    do {
      out.resize(out.size() + 4096 + n);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      result = deflate(&z, mode);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) fail("deflate");
    } while (z.avail_out == 0);
    at += n;
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string member_of(std::string_view text, unsigned flags, const unsigned char* p) {
  std::string member = header_of(flags) + deflate_of(text, p);
  put32(member, crc_of(text));
  put32(member, static_cast<std::uint32_t>(text.size()));
  return member;
}

// What is done to the members once made.
enum class damage {
  none,
  xor_byte,
  cut,
  text_after,
  zeros_after,
  magic_after,
  first_byte_after,
  member_after_text,
  second_member_cut,
  xor_two
};

std::string damaged(std::string stream, std::string_view text, const unsigned char* p) {
  const damage kind = static_cast<damage>((p[8] >> 2 & 15) % 10);
  const std::size_t at = stream.size() * (p[9] | p[10] << 8) >> 16;
  const char value = static_cast<char>(p[11]);
  switch (kind) {
    case damage::none:
      break;
    case damage::xor_byte:
      stream[at] = static_cast<char>(stream[at] ^ (value == 0 ? 1 : value));
      break;
    case damage::xor_two:
      stream[at] = static_cast<char>(stream[at] ^ (value == 0 ? 0x80 : value));
      stream[stream.size() - 1 - at] ^= 0x10;
      break;
    case damage::cut:
      stream.resize(at);
      break;
    case damage::text_after:
      stream.append(text.substr(0, static_cast<unsigned char>(value)));
      break;
    case damage::zeros_after:
      stream.append(1 + static_cast<unsigned char>(value) % 16, '\0');
      break;
    case damage::magic_after:
      stream.append("\x1f\x8b", 2);
      break;
    case damage::first_byte_after:
      stream.push_back('\x1f');
      break;
    case damage::member_after_text:
      stream.append("\x1f\x8c");
      stream.append(stream.substr(0, at));
      break;
    case damage::second_member_cut:
      stream.append(stream.substr(0, at));
      break;
  }
  return stream;
}

std::string built_stream(const unsigned char* p, std::string_view given) {
  std::string repeated;
  if ((p[6] & 0x80) != 0 && !given.empty()) {
    while (repeated.size() < REPEATED_SIZE) repeated += given;
  }
  const std::string_view text = repeated.empty() ? given : repeated;
  const std::size_t members = 1 + (p[8] & 3);
  std::string stream;
  for (std::size_t i = 0; i < members; ++i) {
    const std::size_t begin = text.size() * i / members;
    const std::size_t end = text.size() * (i + 1) / members;
    unsigned flags = p[5] & 0x1f;
    if (i + 1 == members) flags |= p[5] & 0xe0;
    stream += member_of(text.substr(begin, end - begin), flags, p);
  }
  return damaged(std::move(stream), text, p);
}

// The fuzzer's bytes as a member's deflate data, with the trailer of what
// zlib decodes them to where it finds their end.
std::string wrapped_stream(const unsigned char* p, std::string_view data) {
  std::string stream = header_of(p[5]);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) fail("inflateInit2");
  z.next_in = reinterpret_cast<const Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  std::uint32_t crc = 0;
  std::uint32_t length = 0;
  int result = Z_OK;
  std::string out(64 << 10, '\0');
  while (result == Z_OK && length < OUTPUT_CAP) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = out.size() - z.avail_out;
    crc = crc_of(std::string_view(out.data(), made), crc);
    length += static_cast<std::uint32_t>(made);
  }
  const std::size_t used = data.size() - z.avail_in;
  inflateEnd(&z);
  stream.append(data.substr(0, used));
  if (result == Z_STREAM_END) {
    put32(stream, crc);
    put32(stream, length);
  }
  stream.append(data.substr(used));
  return stream;
}

const char* name_of(decoded state) {
  switch (state) {
    case decoded::going:
      return "going";
    case decoded::finished:
      return "finished";
    case decoded::damaged:
      return "damaged";
    case decoded::unsupported:
      return "unsupported";
    case decoded::trailing_garbage:
      return "trailing garbage";
    case decoded::cut_short:
      return "cut short";
    case decoded::too_large:
      return "too large";
    case decoded::no_memory:
      return "out of memory";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < PARAMETERS) return -1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + PARAMETERS, size - PARAMETERS);
  std::string stream;
  switch (data[0] & 3) {
    case 1:
      stream = built_stream(data, rest);
      break;
    case 2:
      stream = wrapped_stream(data, rest);
      break;
    default:
      stream = rest;
      break;
  }
  std::uint64_t seed = 0;
  std::memcpy(&seed, data + 1, 4);
  const std::unique_ptr<log_decoder> zlib_reading = make_zlib_gzip_decoder();
  const std::unique_ptr<log_decoder> isal_reading = make_isal_gzip_decoder();
  const reading by_zlib = read_all(*zlib_reading, stream, read_sizes(seed));
  const reading by_isal = read_all(*isal_reading, stream, read_sizes(~seed));
  const std::size_t compared = std::min({by_zlib.out.size(), by_isal.out.size(), OUTPUT_CAP});
  const bool same_end = by_zlib.end == by_isal.end;
  const bool same_bytes = by_zlib.end == decoded::going || by_isal.end == decoded::going
                              ? by_zlib.out.compare(0, compared, by_isal.out, 0, compared) == 0
                              : by_zlib.out == by_isal.out;
  if (!same_end || !same_bytes) {
    std::size_t first = 0;
    while (first < compared && by_zlib.out[first] == by_isal.out[first]) ++first;
    fail(std::string("the readings differ on a stream of ") + std::to_string(stream.size()) +
         " bytes: zlib's " + name_of(by_zlib.end) + " after " + std::to_string(by_zlib.out.size()) +
         " bytes, ISA-L's " + name_of(by_isal.end) + " after " +
         std::to_string(by_isal.out.size()) + " bytes, the same up to byte " +
         std::to_string(first));
  }
  return 0;
}
