// A deflate block header read as zlib reads it, far enough to tell whether
// the block is clean: its lengths, or its three codes built and measured.
#include "export/input/decoders/deflate_block.h"

#include <array>

namespace rpcsight {

namespace {

// The bits after `held`, then the bytes at `in`, lowest first. Its buffer
// always ends at a byte of the input, so the data is at a byte boundary
// where the buffer holds whole bytes.
class bit_source {
 public:
  bit_source(held_bits held, const unsigned char* in, std::size_t size)
      : buffer_(held.value), count_(held.count), in_(in), end_(in + size) {}

  // The next `n` bits, n at most 16; false where the data ends first.
  bool take(unsigned n, unsigned& value) {
    while (count_ < n) {
      if (in_ == end_) return false;
      buffer_ |= std::uint64_t{*in_++} << count_;
      count_ += 8;
    }
    value = static_cast<unsigned>(buffer_ & ((1u << n) - 1));
    buffer_ >>= n;
    count_ -= n;
    taken_ += n;
    return true;
  }

  // The next `n` bits without taking them, n at most 16, as many as there
  // are: `value` holds zeros past them.
  unsigned peek(unsigned n, unsigned& value) {
    while (count_ < n && in_ != end_) {
      buffer_ |= std::uint64_t{*in_++} << count_;
      count_ += 8;
    }
    value = static_cast<unsigned>(buffer_ & ((1u << n) - 1));
    return std::min(count_, n);
  }

  bool to_byte_boundary() {
    unsigned ignored = 0;
    return take(count_ % 8, ignored);
  }

  std::size_t taken() const { return taken_; }

 private:
  std::uint64_t buffer_;
  unsigned count_;
  const unsigned char* in_;
  const unsigned char* end_;
  std::size_t taken_ = 0;
};

constexpr unsigned MAX_BITS = 15;

// What a canonical code's lengths make: how many codes of each length, and
// what they leave of the code space: nothing where the code is complete,
// more where it is incomplete, less where it is over-subscribed.
struct code {
  std::array<unsigned short, MAX_BITS + 1> count{};
  int left = 1;
};

code code_of(const unsigned char* lengths, unsigned n) {
  code c;
  for (unsigned i = 0; i < n; ++i) ++c.count[lengths[i]];
  for (unsigned length = 1; length <= MAX_BITS; ++length) {
    c.left = c.left * 2 - c.count[length];
    if (c.left < 0) return c;
  }
  return c;
}

// The code of lengths, whose codes are of 7 bits at most, as a table of
// every 7 bits the data may hold next: the symbol they begin with and its
// code's length.
constexpr unsigned LENGTHS_BITS = 7;
struct lengths_table {
  std::array<unsigned char, 1u << LENGTHS_BITS> symbol{};
  std::array<unsigned char, 1u << LENGTHS_BITS> length{};
};

// The table of a complete code. Codes are written from their highest bit,
// so each is looked up by its bits reversed, whatever bits follow it.
lengths_table table_of(const unsigned char* lengths, unsigned n, const code& c) {
  lengths_table table;
  std::array<unsigned, LENGTHS_BITS + 1> next{};
  for (unsigned length = 1; length < LENGTHS_BITS; ++length) {
    next[length + 1] = (next[length] + c.count[length]) << 1;
  }
  for (unsigned symbol = 0; symbol < n; ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const unsigned value = next[length]++;
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= (value >> i & 1) << (length - 1 - i);
    for (unsigned index = reversed; index < table.symbol.size(); index += 1u << length) {
      table.symbol[index] = static_cast<unsigned char>(symbol);
      table.length[index] = static_cast<unsigned char>(length);
    }
  }
  return table;
}

// The next symbol of the code of lengths, or -1 where the data ends first.
int decode(bit_source& bits, const lengths_table& table) {
  unsigned value = 0;
  const unsigned available = bits.peek(LENGTHS_BITS, value);
  const unsigned length = table.length[value];
  if (length > available) return -1;
  const int symbol = table.symbol[value];
  bits.take(length, value);
  return symbol;
}

// The lengths of the literal and length code and of the distance code, one
// run after the other as the header codes them; false where zlib would
// refuse them or they run past the data.
bool read_lengths(bit_source& bits, const lengths_table& lengths_code, unsigned total,
                  std::array<unsigned char, 320>& lengths) {
  unsigned have = 0;
  while (have < total) {
    const int symbol = decode(bits, lengths_code);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[have++] = static_cast<unsigned char>(symbol);
      continue;
    }
    unsigned extra = 0;
    unsigned char length = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (have == 0 || !bits.take(2, extra)) return false;
      length = lengths[have - 1];
      repeat = 3 + extra;
    } else if (symbol == 17) {
      if (!bits.take(3, extra)) return false;
      repeat = 3 + extra;
    } else {
      if (!bits.take(7, extra)) return false;
      repeat = 11 + extra;
    }
    if (have + repeat > total) return false;
    while (repeat-- > 0) lengths[have++] = length;
  }
  return true;
}

bool dynamic_codes_clean(bit_source& bits) {
  unsigned lit_count = 0;
  unsigned dist_count = 0;
  unsigned code_count = 0;
  if (!bits.take(5, lit_count) || !bits.take(5, dist_count) || !bits.take(4, code_count)) {
    return false;
  }
  lit_count += 257;
  dist_count += 1;
  code_count += 4;
  if (lit_count > 286 || dist_count > 30) return false;
  static constexpr unsigned char ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<unsigned char, 320> lengths{};
  for (unsigned i = 0; i < code_count; ++i) {
    unsigned length = 0;
    if (!bits.take(3, length)) return false;
    lengths[ORDER[i]] = static_cast<unsigned char>(length);
  }
  const code lengths_code = code_of(lengths.data(), 19);
  if (lengths_code.left != 0) return false;
  const lengths_table table = table_of(lengths.data(), 19, lengths_code);
  lengths.fill(0);
  if (!read_lengths(bits, table, lit_count + dist_count, lengths)) return false;
  if (lengths[256] == 0) return false;
  return code_of(lengths.data(), lit_count).left == 0 &&
         code_of(lengths.data() + lit_count, dist_count).left == 0;
}

}  // namespace

block_header read_block_header(held_bits held, const unsigned char* in, std::size_t size) {
  block_header header;
  bit_source bits(held, in, size);
  unsigned final = 0;
  unsigned type = 0;
  if (!bits.take(1, final) || !bits.take(2, type)) return header;
  header.final = final != 0;
  if (type == 0) {
    unsigned length = 0;
    unsigned complement = 0;
    if (!bits.to_byte_boundary() || !bits.take(16, length) || !bits.take(16, complement)) {
      return header;
    }
    header.stored = true;
    header.clean = length == (~complement & 0xffff);
  } else if (type == 2) {
    header.clean = dynamic_codes_clean(bits);
  }
  header.bits = bits.taken();
  return header;
}

}  // namespace rpcsight
