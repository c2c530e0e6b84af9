// The header of a gzip member, read here for the ISA-L reading as zlib
// reads it, so that both readings find the same headers damaged: the magic
// number, deflate as the method, no reserved flag set and, with FHCRC, the
// header's checksum, however the header is split between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rpcsight {

class gzip_header_reader {
 public:
  enum class verdict { going, done, damaged };

  // Reads on from `in` as far as the header goes, and adds the bytes it
  // took to `used`. `going` where all of `in` was taken and the header goes
  // on; `done` at its end.
  verdict read(const unsigned char* in, std::size_t size, std::size_t& used);

  // For the next member's header.
  void restart() { *this = gzip_header_reader(); }

 private:
  // The fields in their order. zlib looks at a fixed field only once all
  // of it is there, so the magic number, or the method and the flags, are
  // found wrong together or found cut short together.
  enum class field {
    magic,
    method_flags,
    time,
    extra_os,
    extra_length,
    extra,
    name,
    comment,
    header_crc,
    end
  };

  bool take_fixed(const unsigned char* in, std::size_t size, std::size_t& at, std::size_t length);
  verdict fixed_field_read();
  bool present(field f) const;
  // On to the next field that the flags say is there.
  void next_field();

  field field_ = field::magic;
  unsigned char value_[4] = {};  // the fixed field so far
  std::size_t have_ = 0;         // its bytes there
  unsigned flags_ = 0;
  std::uint32_t extra_left_ = 0;
  std::uint32_t crc_ = 0;  // of the header's bytes before its checksum
};

}  // namespace rpcsight
