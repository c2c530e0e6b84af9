// The readings of gzip, zlib's and, where the build has it, ISA-L's: the
// header read in every split, the flags no version defines, what follows a
// member, and ISA-L's reading held to zlib's on data damaged where the two
// libraries alone would part: codes zlib refuses, distances that do not
// exist, and data cut short in the midst of a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/decoder.h"
#include "export/input/decoders/decoders.h"
#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight {
namespace {

using rpcsight_test::log_text;

struct reading {
  const char* name;
  std::unique_ptr<log_decoder> (*make)();
};

const std::vector<reading>& readings() {
  static const std::vector<reading> all = {
      {"zlib", make_zlib_gzip_decoder},
#ifdef RPCSIGHT_GZIP_ISAL
      {"ISA-L", make_isal_gzip_decoder},
#endif
  };
  return all;
}

struct result {
  std::string text;
  decoded end = decoded::going;
};

// Decodes `file` given in the pieces that `cuts` ends (the rest after the
// last), with room for `room` bytes a call, as the input gives it.
result decode(const reading& r, std::string_view file, const std::vector<std::size_t>& cuts,
              std::size_t room = 4096) {
  const std::unique_ptr<log_decoder> decoder = r.make();
  // Never less than a line, though the decoder is given only `room`.
  std::vector<char> out(std::max<std::size_t>(room, 64));
  result back;
  std::size_t at = 0;
  std::size_t piece = 0;
  while (back.end == decoded::going) {
    const std::size_t end = piece < cuts.size() ? std::max(cuts[piece], at) : file.size();
    const auto* in = reinterpret_cast<const unsigned char*>(file.data()) + at;
    const decode_step step = decoder->decode(in, end - at, out.data(), room, end == file.size());
    at += step.used;
    back.text.append(out.data(), step.made);
    back.end = step.state;
    if (at == end) ++piece;
  }
  return back;
}

// Every byte a piece of its own.
std::vector<std::size_t> bytewise(std::string_view file) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i <= file.size(); ++i) cuts.push_back(i);
  return cuts;
}

// Bits written as deflate writes them: fields from their lowest bit,
// Huffman codes from their highest.
class bit_writer {
 public:
  void field(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) bit(value >> i & 1);
  }
  void code(unsigned value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) bit(value >> i & 1);
  }
  std::string bytes() const { return out_ + (count_ > 0 ? std::string(1, char(byte_)) : ""); }

 private:
  void bit(unsigned b) {
    byte_ |= b << count_;
    if (++count_ == 8) {
      out_ += static_cast<char>(byte_);
      byte_ = count_ = 0;
    }
  }
  std::string out_;
  unsigned byte_ = 0;
  unsigned count_ = 0;
};

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xff);
}

std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Raw deflate data of `text`, with `flush` at its end: Z_SYNC_FLUSH ends
// it with an empty block, not the last, at a byte, so that more blocks may
// follow. Its distances may reach back into `dictionary`.
std::string deflate_of(std::string_view text, int flush, std::string_view dictionary = {}) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if (!dictionary.empty()) {
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  }
  std::string out(deflateBound(&z, text.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A block of `bytes` as they are, not the last, from a byte boundary.
std::string stored_block(std::string_view bytes) {
  std::string block(1, '\0');
  const auto length = static_cast<std::uint16_t>(bytes.size());
  for (const std::uint16_t field : {length, static_cast<std::uint16_t>(~length)}) {
    block += static_cast<char>(field & 0xff);
    block += static_cast<char>(field >> 8);
  }
  return block + std::string(bytes);
}

// A member's header with `flags` and the fields they call for.
std::string header_with(unsigned flags) {
  std::string header("\x1f\x8b\x08", 3);
  header += static_cast<char>(flags);
  header.append("\x10\x20\x30\x40\x00\x03", 6);
  if ((flags & 0x04) != 0) header.append("\x05\x00XY\x01\x00z", 7);
  if ((flags & 0x08) != 0) header.append("rpcsight.log\0", 13);
  if ((flags & 0x10) != 0) header.append("rotated\0", 8);
  if ((flags & 0x02) != 0) {
    const std::uint32_t crc = crc_of(header);
    header += static_cast<char>(crc & 0xff);
    header += static_cast<char>(crc >> 8 & 0xff);
  }
  return header;
}

// A member of `text` with `flags`: the text compressed but for its last
// 20000 bytes, which are stored in a block of their own, and `last_block`
// after them (deflate's bits, the last block's flag among them).
std::string member_with(unsigned flags, std::string_view text, const std::string& last_block) {
  const std::size_t stored = std::min<std::size_t>(text.size(), 20000);
  std::string member = header_with(flags) +
                       deflate_of(text.substr(0, text.size() - stored), Z_SYNC_FLUSH) +
                       stored_block(text.substr(text.size() - stored)) + last_block;
  put32(member, crc_of(text));
  put32(member, static_cast<std::uint32_t>(text.size()));
  return member;
}

// The last block, empty, in fixed codes.
std::string empty_last_block() {
  bit_writer bits;
  bits.field(1, 1);
  bits.field(1, 2);
  bits.code(0, 7);
  return bits.bytes();
}

constexpr unsigned ALL_FIELDS = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;

TEST(GzipReadings, ReadAHeaderSplitAtEveryByteAndOneByteAtATime) {
  const std::string text = log_text(50000);
  const std::string member = member_with(ALL_FIELDS, text, empty_last_block());
  const std::size_t header_size = header_with(ALL_FIELDS).size();
  for (const reading& r : readings()) {
    SCOPED_TRACE(r.name);
    for (std::size_t cut = 1; cut <= header_size; ++cut) {
      SCOPED_TRACE("split after byte " + std::to_string(cut));
      const result back = decode(r, member, {cut});
      EXPECT_EQ(back.end, decoded::finished);
      EXPECT_TRUE(back.text == text) << back.text.size() << " bytes";
    }
    const result bytes = decode(r, member, bytewise(member), 1);
    EXPECT_EQ(bytes.end, decoded::finished);
    EXPECT_TRUE(bytes.text == text) << bytes.text.size() << " bytes";
  }
}

TEST(GzipReadings, FindAHeaderDamagedInAnyFieldWhereverItIsSplit) {
  const std::string text = log_text(3000);
  std::vector<std::pair<const char*, std::string>> rows;
  for (unsigned reserved : {0x20u, 0x40u, 0x80u}) {
    rows.emplace_back("a reserved flag, the header's checksum right",
                      member_with(ALL_FIELDS | reserved, text, empty_last_block()));
    rows.emplace_back("a reserved flag", member_with(reserved, text, empty_last_block()));
  }
  std::string wrong_crc = member_with(ALL_FIELDS, text, empty_last_block());
  wrong_crc[header_with(ALL_FIELDS).size() - 1] ^= 1;
  rows.emplace_back("the header's checksum wrong", wrong_crc);
  std::string method = member_with(0, text, empty_last_block());
  method[2] = 7;
  rows.emplace_back("a method other than deflate", method);
  for (const reading& r : readings()) {
    for (const auto& [name, member] : rows) {
      SCOPED_TRACE(std::string(r.name) + ": " + name);
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{}, std::vector<std::size_t>{3}, bytewise(member)}) {
        const result back = decode(r, member, cuts);
        EXPECT_EQ(back.end, decoded::damaged);
        EXPECT_EQ(back.text, "");
      }
    }
  }
}

// After a member, only another member may follow: whatever else does is
// trailing garbage, one byte at a time or not; a magic number and a method
// not deflate is a damaged member, and a first byte alone is cut short.
TEST(GzipReadings, TellWhatFollowsAMember) {
  const std::string text = log_text(40000);
  const std::string member = member_with(0, text, empty_last_block());
  const struct {
    std::string after;
    decoded end;
  } rows[] = {
      {"\x1f\x8c" + member, decoded::trailing_garbage},
      {"\x1e\x8b" + member, decoded::trailing_garbage},
      {std::string(8, '\0'), decoded::trailing_garbage},
      {"# startlog\n", decoded::trailing_garbage},
      {"\x1f", decoded::cut_short},
      {"\x1f\x8b", decoded::cut_short},
      {std::string("\x1f\x8b\x09\x00", 4) + member.substr(4), decoded::damaged},
      {member, decoded::finished},
  };
  for (const reading& r : readings()) {
    for (const auto& row : rows) {
      const std::string file = member + row.after;
      SCOPED_TRACE(std::string(r.name) + ": " + std::to_string(row.after.size()) +
                   " bytes after the member");
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{}, std::vector<std::size_t>{member.size() + 1},
            bytewise(file)}) {
        const result back = decode(r, file, cuts);
        EXPECT_EQ(back.end, row.end);
        EXPECT_TRUE(back.text == (row.end == decoded::finished ? text + text : text))
            << back.text.size() << " bytes";
      }
    }
  }
}

// A last block whose literal and length code zlib refuses as incomplete:
// one literal of a one-bit code and the end of the block of two bits, and
// two distances of one bit. ISA-L alone decodes it.
std::string incomplete_code_block() {
  bit_writer bits;
  bits.field(1, 1);
  bits.field(2, 2);
  bits.field(0, 5);   // 257 literal and length codes
  bits.field(1, 5);   // two distance codes
  bits.field(14, 4);  // 18 lengths of the code of lengths, in their order:
  // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 17 and 2 of 3 bits, 18,
  // 0 and 1 of 2, a complete code.
  for (unsigned length : {0u, 3u, 2u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 3u, 0u, 2u}) {
    bits.field(length, 3);
  }
  // Canonical codes: 0 is 00, 1 is 01, 18 is 10, 2 is 110, 17 is 111.
  bits.code(2, 2);
  bits.field(97 - 11, 7);  // 97 zeros
  bits.code(1, 2);         // 'a' of one bit
  bits.code(2, 2);
  bits.field(138 - 11, 7);
  bits.code(2, 2);
  bits.field(20 - 11, 7);  // 158 zeros
  bits.code(6, 3);         // the end of the block of two bits
  bits.code(1, 2);         // the distance codes
  bits.code(1, 2);
  for (int i = 0; i < 100; ++i) bits.code(0, 1);
  bits.code(2, 2);
  return bits.bytes();
}

// A large last block of fixed codes: literals enough for ISA-L's fastest
// loop, with a copy from distance code 30, which does not exist, amid them.
std::string fixed_block(bool distance_30) {
  bit_writer bits;
  bits.field(1, 1);
  bits.field(1, 2);
  for (int i = 0; i < 10000; ++i) bits.code(0x30 + 'b', 8);
  if (distance_30) {
    bits.code(1, 7);  // length 3
    bits.code(30, 5);
  }
  for (int i = 0; i < 10000; ++i) bits.code(0x30 + 'c', 8);
  bits.code(0, 7);
  return bits.bytes();
}

// A member whose trailer, damaged, would read as a stored block of five
// bytes were it taken for a block: the last block ends two bits into its
// byte, and the six bits of padding make a stored block's header.
std::string trailer_like_a_block(std::string_view text) {
  std::string member = member_with(0, text, fixed_block(false));
  member.replace(member.size() - 8, 8,
                 std::string("\x05\x00\xfa\xff"
                             "abcd",
                             8));
  return member;
}

// A member whose first block holds 20000 bytes and whose second reaches
// 32 KiB back.
std::string too_far_back() {
  const std::string earlier = log_text(32768, 2);
  const std::string text = earlier + log_text(20000, 3);
  std::string member = header_with(0) + stored_block(earlier.substr(32768 - 20000)) +
                       deflate_of(text, Z_FINISH, earlier);
  put32(member, crc_of(text));
  put32(member, static_cast<std::uint32_t>(text.size()));
  return member;
}

// Blocks after a large one, where the ISA-L reading decodes them by ISA-L
// once the member has given 32 KiB, and data cut short at every few
// hundred bytes, in steps of two sizes.
TEST(GzipReadings, GiveZlibsBytesAndVerdictOnDataZlibFindsWrong) {
  const std::string text = log_text(300000);
  std::vector<std::pair<std::string, std::string>> rows = {
      {"an incomplete code", member_with(0, text, incomplete_code_block())},
      {"distance code 30", member_with(0, text, fixed_block(true))},
      {"a trailer that reads as a block", trailer_like_a_block(text)},
      {"a distance past the member's start", too_far_back()},
  };
  const std::string whole = rpcsight_test::gzip_of(text);
  for (std::size_t cut = whole.size() / 3; cut < whole.size(); cut += 397) {
    rows.emplace_back("cut after " + std::to_string(cut) + " bytes", whole.substr(0, cut));
  }
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x20;
  rows.emplace_back("a bit flipped", flipped);
  for (const auto& [name, file] : rows) {
    SCOPED_TRACE(name);
    for (std::size_t step : {std::size_t{4093}, std::size_t{65536}}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = step; at < file.size(); at += step) cuts.push_back(at);
      const result by_zlib = decode(readings().front(), file, cuts, step * 2);
      EXPECT_NE(by_zlib.end, decoded::finished);
      for (const reading& r : readings()) {
        const result back = decode(r, file, cuts, step * 2);
        EXPECT_EQ(back.end, by_zlib.end) << r.name;
        EXPECT_TRUE(back.text == by_zlib.text)
            << r.name << ": " << back.text.size() << " bytes, zlib's " << by_zlib.text.size();
      }
    }
  }
}

}  // namespace
}  // namespace rpcsight
