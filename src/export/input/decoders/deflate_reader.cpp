// The turns of ISA-L and zlib over a member's deflate data: where each
// stops, what the other is handed (the bits taken but not used, and the
// last 32 KiB given, which later distances reach back into), and ISA-L's
// history kept as it keeps it itself between blocks.
#include "export/input/decoders/deflate_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace rpcsight {

namespace {

constexpr std::uint32_t HISTORY = ISAL_DEF_HIST_SIZE;
// Each turn of ISA-L costs copies of its 32 KiB history, and each block it
// decodes one or two: after blocks smaller than this, as a log flushed
// every few lines has them, zlib goes on alone.
constexpr std::uint64_t LARGE_BLOCK = std::uint64_t{16} << 10;

}  // namespace

deflate_reader::deflate_reader() {
  zlib_ready_ = inflateInit2(&zlib_, -15) == Z_OK;
  isal_inflate_init(&isal_);
}

deflate_reader::~deflate_reader() {
  if (zlib_ready_) inflateEnd(&zlib_);
}

void deflate_reader::start() {
  inflateReset(&zlib_);
  engine_ = engine::zlib;
  at_boundary_ = false;
  total_ = 0;
  block_start_ = 0;
  prefix_size_ = prefix_at_ = 0;
}

std::size_t deflate_reader::held_over(unsigned char* bytes) const {
  if (engine_ == engine::zlib) {
    const std::size_t n = std::min<std::size_t>(prefix_size_ - prefix_at_, 8);
    std::memcpy(bytes, prefix_.data() + prefix_at_, n);
    return n;
  }
  // What ISA-L holds past the data's last byte is whole bytes.
  const unsigned count = static_cast<unsigned>(isal_.read_in_length);
  std::uint64_t value = isal_.read_in >> (count % 8);
  const std::size_t n = count / 8;
  for (std::size_t i = 0; i < n; ++i, value >>= 8) bytes[i] = static_cast<unsigned char>(value);
  return n;
}

held_bits deflate_reader::held() const {
  if (engine_ == engine::isal) {
    return {isal_.read_in, static_cast<unsigned>(isal_.read_in_length)};
  }
  const unsigned count = static_cast<unsigned>(zlib_.data_type) & 7;
  return {static_cast<std::uint64_t>(zlib_last_byte_ >> (8 - count)), count};
}

// At a block boundary: ISA-L for a clean block once the member has given
// 32 KiB, zlib otherwise. A header not all in this call's input is zlib's
// to read on, unless the input has ended here and more is to come.
void deflate_reader::choose(const unsigned char* in, std::size_t size, std::size_t& at, bool last) {
  if (at == size && !last) return;
  held_bits bits = held();
  const block_header header = read_block_header(bits, in + at, size - at);
  at_boundary_ = false;
  const bool large = total_ - block_start_ >= LARGE_BLOCK;
  block_start_ = total_;
  if (total_ < HISTORY || !header.clean || !large) {
    if (engine_ == engine::isal) {
      const std::uint32_t n = std::min<std::uint32_t>(isal_.tmp_out_valid, HISTORY);
      to_zlib(bits, isal_.tmp_out_buffer + isal_.tmp_out_valid - n, n);
    }
    return;
  }
  isal_final_ = header.final;
  header_held_ = bits;
  header_size_ = header.bits > bits.count ? (header.bits - bits.count + 7) / 8 : 0;
  std::memcpy(header_bytes_.data(), in + at, header_size_);
  // The header read as the last block's, so that ISA-L stops at its end.
  if (bits.count == 0) {
    bits = {in[at], 8};
    ++at;
  }
  bits.value |= 1;
  if (engine_ == engine::zlib) {
    to_isal(bits);
  } else {
    isal_.read_in = bits.value;
    isal_.read_in_length = static_cast<std::int32_t>(bits.count);
  }
}

void deflate_reader::to_isal(held_bits bits) {
  uInt length = 0;
  inflateGetDictionary(&zlib_, dictionary_.data(), &length);
  isal_inflate_reset(&isal_);
  isal_inflate_set_dict(&isal_, dictionary_.data(), length);
  isal_.read_in = bits.value;
  isal_.read_in_length = static_cast<std::int32_t>(bits.count);
  engine_ = engine::isal;
}

void deflate_reader::to_zlib(held_bits bits, const unsigned char* dictionary, std::size_t length) {
  inflateReset(&zlib_);
  inflateSetDictionary(&zlib_, dictionary, static_cast<uInt>(length));
  prefix_size_ = prefix_at_ = 0;
  give_zlib(bits);
  engine_ = engine::zlib;
}

// The bits for zlib to read next: those of a part byte primed, whole bytes
// after them put before the input.
void deflate_reader::give_zlib(held_bits bits) {
  const unsigned part = bits.count % 8;
  if (part > 0) {
    inflatePrime(&zlib_, static_cast<int>(part),
                 static_cast<int>(bits.value & ((std::uint64_t{1} << part) - 1)));
  }
  std::uint64_t value = bits.value >> part;
  for (unsigned i = 0; i < bits.count / 8; ++i, value >>= 8) {
    prefix_[prefix_size_++] = static_cast<unsigned char>(value);
  }
}

bool deflate_reader::zlib_some(const unsigned char* in, std::size_t& at, std::size_t size,
                               unsigned char* out, std::size_t& made, std::size_t room,
                               outcome& state) {
  const bool from_prefix = prefix_at_ < prefix_size_;
  const unsigned char* source = from_prefix ? prefix_.data() + prefix_at_ : in + at;
  const std::size_t available =
      std::min<std::size_t>(from_prefix ? prefix_size_ - prefix_at_ : size - at, UINT_MAX);
  const std::size_t space = std::min<std::size_t>(room - made, UINT_MAX);
  zlib_.next_in = source;
  zlib_.avail_in = static_cast<uInt>(available);
  zlib_.next_out = out + made;
  zlib_.avail_out = static_cast<uInt>(space);
  const int result = inflate(&zlib_, Z_BLOCK);
  const std::size_t taken = available - zlib_.avail_in;
  const std::size_t given = space - zlib_.avail_out;
  if (taken > 0) zlib_last_byte_ = source[taken - 1];
  (from_prefix ? prefix_at_ : at) += taken;
  made += given;
  total_ += given;
  if (result == Z_STREAM_END) {
    state = outcome::ended;
  } else if (result == Z_MEM_ERROR) {
    state = outcome::no_memory;
  } else if (result != Z_OK && result != Z_BUF_ERROR) {
    state = outcome::damaged;
  } else if ((zlib_.data_type & (128 | 64)) == 128 && prefix_at_ == prefix_size_) {
    // Between two blocks, the one before not the member's last, with no
    // bytes of its own before the input.
    at_boundary_ = true;
  }
  return taken > 0 || given > 0 || state != outcome::going;
}

bool deflate_reader::isal_some(const unsigned char* in, std::size_t& at, std::size_t size,
                               unsigned char* out, std::size_t& made, std::size_t room, bool last,
                               outcome& state) {
  const std::uint32_t available =
      static_cast<std::uint32_t>(std::min<std::size_t>(size - at, UINT32_MAX));
  const std::uint32_t space =
      static_cast<std::uint32_t>(std::min<std::size_t>(room - made, UINT32_MAX));
  // The library reads its input through a pointer to bytes it may change;
  // it changes none of them.
  isal_.next_in = const_cast<unsigned char*>(in + at);
  isal_.avail_in = available;
  isal_.next_out = out + made;
  isal_.avail_out = space;
  const int result = isal_inflate(&isal_);
  const std::uint32_t taken = available - isal_.avail_in;
  const std::uint32_t given = space - isal_.avail_out;
  at += taken;
  made += given;
  total_ += given;
  if (result < 0) {
    state = outcome::damaged;
    return true;
  }
  if (isal_.block_state == ISAL_BLOCK_INPUT_DONE || isal_.block_state == ISAL_BLOCK_FINISH) {
    block_ended(given, state);
    return true;
  }
  if (taken > 0 || given > 0) return true;
  // Cut short in the midst of the block: zlib may yet give a symbol or two
  // of what is left.
  return last && at == size && resume_with_zlib();
}

// ISA-L has decoded its block to the end, and may have bytes of it still to
// hand out; once it has none, the block after is looked at.
void deflate_reader::block_ended(std::uint32_t written, outcome& state) {
  if (isal_final_) {
    if (isal_.block_state == ISAL_BLOCK_FINISH) state = outcome::ended;
    return;
  }
  keep_history(written);
  if (isal_.block_state == ISAL_BLOCK_FINISH) {
    isal_.block_state = ISAL_BLOCK_NEW_HDR;
    at_boundary_ = true;
  }
}

// What ISA-L does at the end of every call but the one that ends its last
// block: its buffer is left to hold the latest 32 KiB given, followed by
// the bytes not yet handed out. It reaches back into that buffer in its
// next call, and from the bytes that call gives.
void deflate_reader::keep_history(std::uint32_t written) {
  unsigned char* const buffer = isal_.tmp_out_buffer;
  const std::uint32_t valid = static_cast<std::uint32_t>(isal_.tmp_out_valid);
  const std::uint32_t processed = static_cast<std::uint32_t>(isal_.tmp_out_processed);
  if (written >= HISTORY) {
    std::memmove(buffer + HISTORY, buffer + processed, valid - processed);
    std::memcpy(buffer, isal_.next_out - HISTORY, HISTORY);
    isal_.tmp_out_valid = static_cast<std::int32_t>(HISTORY + valid - processed);
    isal_.tmp_out_processed = HISTORY;
  } else if (processed >= HISTORY) {
    const std::uint32_t shift = std::min(valid - HISTORY, processed);
    std::memmove(buffer, buffer + shift, valid - shift);
    isal_.tmp_out_valid = static_cast<std::int32_t>(valid - shift);
    isal_.tmp_out_processed = static_cast<std::int32_t>(processed - shift);
  }
}

// zlib reads the block's header again, drops what it took past it, and
// goes on from where ISA-L stopped, with ISA-L's history.
bool deflate_reader::resume_with_zlib() {
  if (isal_.block_state != ISAL_BLOCK_CODED || isal_.tmp_out_valid != isal_.tmp_out_processed ||
      isal_.write_overflow_len != 0 || isal_.copy_overflow_length != 0) {
    return false;
  }
  inflateReset(&zlib_);
  prefix_size_ = prefix_at_ = 0;
  give_zlib(header_held_);
  std::memcpy(prefix_.data() + prefix_size_, header_bytes_.data(), header_size_);
  prefix_size_ += header_size_;
  unsigned char unused = 0;
  zlib_.next_in = prefix_.data();
  zlib_.avail_in = static_cast<uInt>(prefix_size_);
  zlib_.next_out = &unused;
  zlib_.avail_out = 1;
  if (inflate(&zlib_, Z_TREES) != Z_OK || (zlib_.data_type & 256) == 0) return false;
  inflatePrime(&zlib_, -1, 0);
  const std::uint32_t valid = static_cast<std::uint32_t>(isal_.tmp_out_valid);
  const std::uint32_t n = std::min(valid, HISTORY);
  inflateSetDictionary(&zlib_, isal_.tmp_out_buffer + valid - n, n);
  prefix_size_ = prefix_at_ = 0;
  give_zlib({isal_.read_in, static_cast<unsigned>(isal_.read_in_length)});
  engine_ = engine::zlib;
  return true;
}

deflate_reader::step deflate_reader::read(const unsigned char* in, std::size_t size,
                                          unsigned char* out, std::size_t room, bool last) {
  step result;
  std::size_t at = 0;
  std::size_t made = 0;
  while (made < room && result.state == outcome::going) {
    if (at_boundary_) {
      choose(in, size, at, last);
      if (at_boundary_) break;
    }
    const bool progressed = engine_ == engine::zlib
                                ? zlib_some(in, at, size, out, made, room, result.state)
                                : isal_some(in, at, size, out, made, room, last, result.state);
    if (!progressed) break;
  }
  result.used = at;
  result.made = made;
  return result;
}

}  // namespace rpcsight
