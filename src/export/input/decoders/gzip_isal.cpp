// gzip: members one after another, their deflate data through ISA-L's
// inflate where it gives what zlib's gives (deflate_reader.h), about three
// times as fast. Each member's header and trailer are read here with zlib's
// checks, so that this reading comes to zlib's verdicts after zlib's bytes.
#include <isa-l/crc.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "export/input/decoders/decoders.h"
#include "export/input/decoders/deflate_reader.h"
#include "export/input/decoders/gzip_header.h"

namespace rpcsight {

namespace {

constexpr std::size_t TRAILER_SIZE = 8;

std::uint32_t little_endian(const unsigned char* bytes) {
  return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// As zlib's reading: a gzip member must be followed by another member, and
// anything else, zeros included, is trailing garbage.
class isal_gzip_decoder final : public log_decoder {
 protected:
  bool ready() const override { return deflate_.ready(); }
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override;

 private:
  enum class part { header, body, trailer, between };

  decoded next_member(const unsigned char* in, std::size_t size, bool last);
  decoded read_body(const unsigned char* in, std::size_t& at, std::size_t size, unsigned char* out,
                    std::size_t& made, std::size_t room, bool last);
  decoded read_trailer(const unsigned char* in, std::size_t& at, std::size_t size);

  gzip_header_reader header_;
  deflate_reader deflate_;
  part part_ = part::header;
  // The next member's first byte was the last of a call: its second is the
  // next call's first, and must be the magic number's too.
  bool second_byte_due_ = false;
  // What the member's trailer is checked against: the checksum of its
  // bytes, and their count modulo 2^32.
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;
  unsigned char trailer_[TRAILER_SIZE] = {};
  std::size_t trailer_have_ = 0;
};

decoded isal_gzip_decoder::next_member(const unsigned char* in, std::size_t size, bool last) {
  if (size == 0) return last ? decoded::finished : decoded::going;
  if (in[0] != 0x1f || (size > 1 && in[1] != 0x8b)) return decoded::trailing_garbage;
  second_byte_due_ = size == 1;
  header_.restart();
  part_ = part::header;
  return decoded::going;
}

decoded isal_gzip_decoder::read_body(const unsigned char* in, std::size_t& at, std::size_t size,
                                     unsigned char* out, std::size_t& made, std::size_t room,
                                     bool last) {
  const deflate_reader::step step =
      deflate_.read(in + at, size - at, out + made, room - made, last);
  crc_ = crc32_gzip_refl(crc_, out + made, step.made);
  size_ += static_cast<std::uint32_t>(step.made);
  at += step.used;
  made += step.made;
  switch (step.state) {
    case deflate_reader::outcome::going:
      return decoded::going;
    case deflate_reader::outcome::damaged:
      return decoded::damaged;
    case deflate_reader::outcome::no_memory:
      return decoded::no_memory;
    case deflate_reader::outcome::ended:
      break;
  }
  trailer_have_ = deflate_.held_over(trailer_);
  part_ = part::trailer;
  return decoded::going;
}

// The checksum is checked once its four bytes are there, the length once
// its own are, as zlib checks them.
decoded isal_gzip_decoder::read_trailer(const unsigned char* in, std::size_t& at,
                                        std::size_t size) {
  const std::size_t n = std::min(TRAILER_SIZE - trailer_have_, size - at);
  std::copy(in + at, in + at + n, trailer_ + trailer_have_);
  trailer_have_ += n;
  at += n;
  if (trailer_have_ >= 4 && little_endian(trailer_) != crc_) return decoded::damaged;
  if (trailer_have_ < TRAILER_SIZE) return decoded::going;
  if (little_endian(trailer_ + 4) != size_) return decoded::damaged;
  part_ = part::between;
  return decoded::going;
}

decode_step isal_gzip_decoder::step(const unsigned char* in, std::size_t in_size, char* out,
                                    std::size_t out_size, bool last) {
  decode_step step;
  if (second_byte_due_ && in_size > 0) {
    if (in[0] != 0x8b) {
      step.state = decoded::trailing_garbage;
      return step;
    }
    second_byte_due_ = false;
  }
  std::size_t at = 0;
  std::size_t made = 0;
  unsigned char* const bytes_out = reinterpret_cast<unsigned char*>(out);
  while (made < out_size && step.state == decoded::going) {
    const part before = part_;
    const std::size_t at_before = at;
    const std::size_t made_before = made;
    if (part_ == part::between) {
      step.state = next_member(in + at, in_size - at, last);
    } else if (part_ == part::header) {
      const gzip_header_reader::verdict header = header_.read(in + at, in_size - at, at);
      if (header == gzip_header_reader::verdict::damaged) {
        step.state = decoded::damaged;
      } else if (header == gzip_header_reader::verdict::done) {
        deflate_.start();
        crc_ = size_ = 0;
        part_ = part::body;
      }
    } else if (part_ == part::body) {
      step.state = read_body(in, at, in_size, bytes_out, made, out_size, last);
    } else {
      step.state = read_trailer(in, at, in_size);
    }
    if (part_ == before && at == at_before && made == made_before) break;
  }
  step.used = at;
  step.made = made;
  return step;
}

}  // namespace

std::unique_ptr<log_decoder> make_isal_gzip_decoder() {
  return std::make_unique<isal_gzip_decoder>();
}

}  // namespace rpcsight
