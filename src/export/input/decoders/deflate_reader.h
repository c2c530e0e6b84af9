// The deflate data of one gzip member, decoded a block at a time by ISA-L
// or by zlib, so that it comes out as zlib alone would give it, bytes and
// verdicts alike, at about ISA-L's speed.
//
// ISA-L decodes valid data as zlib does, but not damaged data: it takes
// incomplete codes that zlib refuses, and where a distance is bad it hands
// out the bytes of the bad copy before it says so. So it is given only the
// blocks where neither can happen: clean ones (deflate_block.h) that start
// once the member has given 32 KiB, from where every distance reaches back
// into bytes the member has. Each of its blocks is read as if it were the
// last, so that it stops where the block ends and the next header is
// looked at before a byte of that block is decoded. zlib decodes the rest,
// and takes over from ISA-L in the midst of a block where the data is cut
// short there, so that the last symbols come out as zlib gives them.
#pragma once

#include <isa-l/igzip_lib.h>

#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "export/input/decoders/deflate_block.h"

namespace rpcsight {

class deflate_reader {
 public:
  deflate_reader();
  ~deflate_reader();
  deflate_reader(const deflate_reader&) = delete;
  deflate_reader& operator=(const deflate_reader&) = delete;

  // Whether zlib's state could be made.
  bool ready() const { return zlib_ready_; }
  // For the deflate data of the next member.
  void start();

  enum class outcome { going, ended, damaged, no_memory };
  struct step {
    std::size_t used = 0;
    std::size_t made = 0;
    outcome state = outcome::going;
  };
  // Decodes from `in` into `out`, as a decoder does (decoder.h).
  step read(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t room,
            bool last);

  // Once the data has ended: the bytes after it that were taken with it,
  // at most 8, which begin the member's trailer.
  std::size_t held_over(unsigned char* bytes) const;

 private:
  enum class engine { zlib, isal };

  held_bits held() const;
  void choose(const unsigned char* in, std::size_t size, std::size_t& at, bool last);
  void to_isal(held_bits bits);
  void to_zlib(held_bits bits, const unsigned char* dictionary, std::size_t length);
  void give_zlib(held_bits bits);
  bool zlib_some(const unsigned char* in, std::size_t& at, std::size_t size, unsigned char* out,
                 std::size_t& made, std::size_t room, outcome& state);
  bool isal_some(const unsigned char* in, std::size_t& at, std::size_t size, unsigned char* out,
                 std::size_t& made, std::size_t room, bool last, outcome& state);
  void block_ended(std::uint32_t written, outcome& state);
  void keep_history(std::uint32_t written);
  bool resume_with_zlib();

  z_stream zlib_{};
  bool zlib_ready_ = false;
  inflate_state isal_{};
  engine engine_ = engine::zlib;
  // The engine has stopped before a block's header, not yet looked at.
  bool at_boundary_ = false;
  // The member's bytes so far, and before the block being decoded.
  std::uint64_t total_ = 0;
  std::uint64_t block_start_ = 0;
  // The last byte zlib took, whose last bits it may hold.
  unsigned char zlib_last_byte_ = 0;
  // Bytes for zlib before any more of the input: what another decoder had
  // taken, or a header read again.
  std::array<unsigned char, 8 + 320> prefix_{};
  std::size_t prefix_size_ = 0;
  std::size_t prefix_at_ = 0;
  // The block ISA-L decodes: whether it is the member's last, and its
  // header as it came, should zlib have to take the block over.
  bool isal_final_ = false;
  held_bits header_held_;
  std::array<unsigned char, 300> header_bytes_{};
  std::size_t header_size_ = 0;
  std::array<unsigned char, ISAL_DEF_HIST_SIZE> dictionary_{};
};

}  // namespace rpcsight
