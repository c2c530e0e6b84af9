// A gzip member's header read field by field with zlib's checks, a call's
// bytes at a time.
#include "export/input/decoders/gzip_header.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>

namespace rpcsight {

namespace {

constexpr unsigned FHCRC = 0x02;
constexpr unsigned FEXTRA = 0x04;
constexpr unsigned FNAME = 0x08;
constexpr unsigned FCOMMENT = 0x10;
// Flags that no version of the format defines: zlib takes a header with
// any of them for damage, as the data after it may not be what it seems.
constexpr unsigned RESERVED_FLAGS = 0xe0;
constexpr unsigned DEFLATE_METHOD = 8;

}  // namespace

// Gathers the fixed field of `length` bytes; whether all of it is there.
bool gzip_header_reader::take_fixed(const unsigned char* in, std::size_t size, std::size_t& at,
                                    std::size_t length) {
  const std::size_t n = std::min(length - have_, size - at);
  std::memcpy(value_ + have_, in + at, n);
  have_ += n;
  at += n;
  return have_ == length;
}

gzip_header_reader::verdict gzip_header_reader::fixed_field_read() {
  switch (field_) {
    case field::magic:
      if (value_[0] != 0x1f || value_[1] != 0x8b) return verdict::damaged;
      break;
    case field::method_flags:
      if (value_[0] != DEFLATE_METHOD || (value_[1] & RESERVED_FLAGS) != 0) return verdict::damaged;
      flags_ = value_[1];
      break;
    case field::extra_length:
      extra_left_ = value_[0] | static_cast<std::uint32_t>(value_[1]) << 8;
      break;
    case field::header_crc:
      if ((value_[0] | static_cast<std::uint32_t>(value_[1]) << 8) != (crc_ & 0xffff)) {
        return verdict::damaged;
      }
      break;
    default:
      break;
  }
  if (field_ != field::header_crc) crc_ = crc32_gzip_refl(crc_, value_, have_);
  have_ = 0;
  next_field();
  return verdict::going;
}

// Whether the flags put `f` in the header; an extra field of no bytes is
// passed over.
bool gzip_header_reader::present(field f) const {
  switch (f) {
    case field::extra_length:
      return (flags_ & FEXTRA) != 0;
    case field::extra:
      return (flags_ & FEXTRA) != 0 && extra_left_ > 0;
    case field::name:
      return (flags_ & FNAME) != 0;
    case field::comment:
      return (flags_ & FCOMMENT) != 0;
    case field::header_crc:
      return (flags_ & FHCRC) != 0;
    default:
      return true;
  }
}

void gzip_header_reader::next_field() {
  do {
    field_ = static_cast<field>(static_cast<int>(field_) + 1);
  } while (field_ != field::end && !present(field_));
}

gzip_header_reader::verdict gzip_header_reader::read(const unsigned char* in, std::size_t size,
                                                     std::size_t& used) {
  std::size_t at = 0;
  while (field_ != field::end && at < size) {
    if (field_ == field::extra) {
      const std::size_t n = std::min<std::size_t>(extra_left_, size - at);
      crc_ = crc32_gzip_refl(crc_, in + at, n);
      at += n;
      extra_left_ -= static_cast<std::uint32_t>(n);
      if (extra_left_ == 0) next_field();
    } else if (field_ == field::name || field_ == field::comment) {
      // Both end at their first zero byte, which is theirs.
      const void* zero = std::memchr(in + at, 0, size - at);
      const std::size_t n =
          zero == nullptr ? size - at : static_cast<const unsigned char*>(zero) - (in + at) + 1;
      crc_ = crc32_gzip_refl(crc_, in + at, n);
      at += n;
      if (zero != nullptr) next_field();
    } else {
      static constexpr std::size_t LENGTHS[] = {2, 2, 4, 2, 2, 0, 0, 0, 2};
      if (!take_fixed(in, size, at, LENGTHS[static_cast<int>(field_)])) break;
      if (fixed_field_read() == verdict::damaged) {
        used += at;
        return verdict::damaged;
      }
    }
  }
  used += at;
  return field_ == field::end ? verdict::done : verdict::going;
}

}  // namespace rpcsight
