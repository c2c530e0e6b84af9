// Whether a deflate block's header is one that ISA-L's inflate decodes as
// zlib's does: a stored block whose lengths agree, or a block of dynamic
// codes that zlib takes and whose three codes are complete. ISA-L takes
// incomplete codes that zlib refuses, reads fixed codes' distances 30 and
// 31 as if they were there, and on those hands out bytes that zlib does
// not; every block that is not "clean" is left to zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rpcsight {

// Bits of the data already taken from the input, the first of them
// lowest: what a decoder holds over when it stops between two blocks.
struct held_bits {
  std::uint64_t value = 0;
  unsigned count = 0;  // at most 64
};

struct block_header {
  // The header is complete in the bits given, and clean.
  bool clean = false;
  bool stored = false;
  bool final = false;  // the member's last block
  // Where the header ends, counted from the first held bit.
  std::size_t bits = 0;
};

// Reads the header of the block that starts with `held`, then `size`
// bytes at `in`. A header that runs past them is not clean: it is for zlib
// to read as more of the data comes.
block_header read_block_header(held_bits held, const unsigned char* in, std::size_t size);

}  // namespace rpcsight
