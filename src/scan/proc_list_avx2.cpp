// The AVX2 reading of the usual per-procedure lists (see proc_list_avx2.h).
// The only code built for AVX2: every function here that uses it carries
// the target attribute, so the rest of the program never does.
#include "scan/proc_list_avx2.h"

#if defined(RPCSIGHT_PROC_LIST_AVX2)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "scan/line_reader.h"
#include "stats/log_stats.h"

namespace rpcsight {

namespace {

static_assert(NFS_PROC_COUNT == 18);

// A list is looked at in a window of 64 bytes, or of 128 when it runs on
// past the first; its masks are words of the window's size, and those of
// its pairs of bytes words of half that size.
template <unsigned WINDOW>
using window_mask = std::conditional_t<
    WINDOW == 32, std::uint32_t,
    std::conditional_t<WINDOW == 64, std::uint64_t, unsigned __int128>>;
static_assert(128 <= LINE_PADDING);

template <typename Mask>
int bit_count(Mask mask) {
  if constexpr (sizeof(Mask) == 8) {
    return std::popcount(mask);
  } else {
    return std::popcount(static_cast<std::uint64_t>(mask)) +
           std::popcount(static_cast<std::uint64_t>(mask >> 64));
  }
}

enum class list_form { usual, longer, other };

// From the masks of the digits and slashes of the first WINDOW bytes of
// [text, end): whether the list has the usual form with values of at most
// DIGITS digits and ends within those bytes. A list that might have that
// form in a wider window, or with values of four digits, is `longer`.
template <unsigned WINDOW, unsigned DIGITS>
list_form form_of_list(window_mask<WINDOW> digits, window_mask<WINDOW> slashes,
                       std::size_t available) {
  using mask = window_mask<WINDOW>;
  // The values end at the list's first byte that is neither a digit nor a
  // slash, or at the end of the text; either must come within the bytes
  // looked at.
  const mask past_text = available < WINDOW ? ~mask{0} << available : mask{0};
  const mask stops = ~(digits | slashes) | past_text;
  if (stops == 0) return list_form::longer;
  // The slashes before the first stop, and the stop: the end of each value.
  const mask through_stop = stops ^ (stops - 1);
  const mask ends = ~digits & through_stop;
  digits &= through_stop;
  // Every value has one to four digits: each end follows a digit, and no
  // run of digits is five long. (A value of no digits adds 0 too, but
  // strtol might read on past the slash after it.) Of eighteen values or
  // more, the first eighteen count.
  if ((ends & ~(digits << 1)) != 0 || bit_count(ends) < static_cast<int>(NFS_PROC_COUNT)) {
    return list_form::other;
  }
  const mask fourth_digits = digits & digits << 1 & digits << 2 & digits << 3;
  if (fourth_digits != 0) {
    if (DIGITS < 4) return list_form::longer;
    if ((fourth_digits & digits << 4) != 0) return list_form::other;
  }
  return list_form::usual;
}

// For each set of marked positions among eight sixteen-bit values, the
// bytes of the marked ones in order: the shuffle that packs them to the
// front, and clears the rest.
struct packing_table {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> order{};

  constexpr packing_table() {
    for (unsigned marks = 0; marks < 256; ++marks) {
      order[marks].fill(0x80);
      unsigned n = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if (marks & (1u << i)) {
          order[marks][n++] = static_cast<std::uint8_t>(2 * i);
          order[marks][n++] = static_cast<std::uint8_t>(2 * i + 1);
        }
      }
    }
  }
};

constexpr packing_table PACKING;

// The shuffles that pack the marked values of two groups of eight, one in
// each half of a vector.
__attribute__((target("avx2"), always_inline)) inline __m256i orders(unsigned first,
                                                                     unsigned second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(PACKING.order[first].data()))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(PACKING.order[second].data())), 1);
}

// Ten times each byte, a digit: at most 90, so no byte spills into the next.
__attribute__((target("avx2"), always_inline)) inline __m256i ten_times(__m256i digits) {
  return _mm256_add_epi8(_mm256_slli_epi16(digits, 3), _mm256_slli_epi16(digits, 1));
}

// The list is classified 32 bytes at a time into bit masks of its digits
// and slashes, which tell whether it has the usual form. Every value ends
// at a byte that is no digit, the slash after it or the list's end, and
// the run of digits just before such a byte is its value.
//
// Two such bytes never stand side by side before the list's end, so each
// pair of bytes (0 and 1, 2 and 3, ...) holds at most one end of a value:
// the values are summed pair by pair into sixteen bits, and only the pairs
// that hold a byte that is no digit are packed to the front, eight pairs
// at a time, half as many as the bytes.
template <unsigned WINDOW, unsigned DIGITS>
__attribute__((target("avx2,bmi,popcnt"))) list_form add_list_in_window(const char* text,
                                                                        const char* end,
                                                                        std::uint64_t* counts) {
  using mask = window_mask<WINDOW>;
  constexpr unsigned BLOCKS = WINDOW / 32;
  // Of each pair of bytes: the value that ends in it, or 0; and all ones
  // where both bytes are digits.
  __m256i pair_values[BLOCKS];
  __m256i pair_digits[BLOCKS];
  mask digits = 0, slashes = 0;
  __m256i previous_digit = _mm256_setzero_si256();
  __m256i previous_is_digit = _mm256_setzero_si256();
  // Each vector constant costs three instructions here, all ones only one:
  // the slashes and the sums below are found with it.
  const __m256i all_ones = _mm256_set1_epi8(-1);
  for (unsigned i = 0; i < WINDOW; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    // '0' to '9' become 0 to 9, and '/' becomes -1.
    const __m256i from_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i is_digit =
        _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, _mm256_set1_epi8(9)), from_zero);
    const __m256i digit = _mm256_and_si256(is_digit, from_zero);
    // The digits one to four bytes before each byte, and whether the bytes
    // before are digits: the bytes shift up across the two halves and from
    // the previous 32 bytes.
    const __m256i digit_carry = _mm256_permute2x128_si256(digit, previous_digit, 0x03);
    const __m256i is_digit_carry = _mm256_permute2x128_si256(is_digit, previous_is_digit, 0x03);
    const __m256i before1 = _mm256_alignr_epi8(digit, digit_carry, 15);
    const __m256i before2 = _mm256_alignr_epi8(digit, digit_carry, 14);
    const __m256i before3 = _mm256_alignr_epi8(digit, digit_carry, 13);
    const __m256i before1_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 15);
    const __m256i before2_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 14);
    // The run of digits before each byte is worth units + 100 * hundreds,
    // each at most 99.
    const __m256i units =
        _mm256_add_epi8(before1, ten_times(_mm256_and_si256(before1_is_digit, before2)));
    __m256i hundreds = before3;
    if constexpr (DIGITS == 4) {
      const __m256i before4 = _mm256_alignr_epi8(digit, digit_carry, 12);
      const __m256i before3_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 13);
      hundreds = _mm256_add_epi8(hundreds, ten_times(_mm256_and_si256(before3_is_digit, before4)));
    }
    hundreds = _mm256_and_si256(hundreds, _mm256_and_si256(before1_is_digit, before2_is_digit));
    // Kept only where a value ends, and summed by pairs: 100 * hundreds
    // less -1 * units.
    pair_values[i / 32] = _mm256_sub_epi16(
        _mm256_maddubs_epi16(_mm256_andnot_si256(is_digit, hundreds), _mm256_set1_epi8(100)),
        _mm256_maddubs_epi16(_mm256_andnot_si256(is_digit, units), all_ones));
    pair_digits[i / 32] = _mm256_cmpeq_epi16(is_digit, all_ones);
    digits |= static_cast<mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit))) << i;
    slashes |= static_cast<mask>(static_cast<std::uint32_t>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(from_zero, all_ones))))
               << i;
    previous_digit = digit;
    previous_is_digit = is_digit;
  }
  const list_form form =
      form_of_list<WINDOW, DIGITS>(digits, slashes, static_cast<std::size_t>(end - text));
  if (form != list_form::usual) return form;
  // The pairs that hold a byte that is no digit, one bit each. Before the
  // list's end they are those that hold the end of a value, and the first
  // eighteen of them all come before it.
  window_mask<WINDOW / 2> ends = 0;
  for (unsigned b = 0; b < BLOCKS; b += 2) {
    // Narrowing takes pairs 0-7 and 16-23 of the one block and of the
    // other into the two halves; the quarters are put back in order.
    const __m256i narrowed = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(pair_digits[b], pair_digits[b + 1]), 0xD8);
    ends |= static_cast<window_mask<WINDOW / 2>>(
                ~static_cast<std::uint32_t>(_mm256_movemask_epi8(narrowed)))
            << (16 * b);
  }
  // The values of those pairs, packed to the front eight pairs at a time,
  // and the first eighteen added to the counts.
  alignas(16) std::uint16_t values[WINDOW / 2 + 8];
  unsigned packed = 0;
  for (unsigned b = 0; b < BLOCKS; ++b) {
    // Lists rarely run past 64 bytes: the rest is seldom needed.
    if (WINDOW > 64 && b == 2 && packed >= NFS_PROC_COUNT) break;
    const auto marks = static_cast<std::uint32_t>(ends >> (16 * b));
    const unsigned low = marks & 0xFF, high = marks >> 8 & 0xFF;
    const __m256i packed_pairs = _mm256_shuffle_epi8(pair_values[b], orders(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + packed),
                     _mm256_castsi256_si128(packed_pairs));
    packed += static_cast<unsigned>(std::popcount(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + packed),
                     _mm256_extracti128_si256(packed_pairs, 1));
    packed += static_cast<unsigned>(std::popcount(high));
  }
  for (unsigned k = 0; k < 16; k += 4) {
    __m256i sum = _mm256_add_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + k)),
        _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + k))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + k), sum);
  }
  counts[16] += values[16];
  counts[17] += values[17];
  return list_form::usual;
}

// The constants of the reading, one vector each, read from memory: one
// load costs less than building each of them anew for every list.
struct alignas(32) reading_constants {
  using bytes = std::array<std::uint8_t, 32>;
  static constexpr bytes each(std::uint8_t byte) {
    bytes all{};
    all.fill(byte);
    return all;
  }
  bytes zero_digit = each('0');
  bytes slash = each('/');
  bytes digits_at_bottom = each(0x50);  // moves '0' to '9' to -128 to -119
  bytes above_digits = each(0x8A);      // -118
  bytes ten = [] {  // ten in each sixteen bits
    bytes all{};
    for (std::size_t i = 0; i < all.size(); i += 2) all[i] = 10;
    return all;
  }();
  bytes hundred = each(100);
};

constexpr reading_constants CONSTANTS;

// A constant's vector, from memory.
__attribute__((target("avx2"), always_inline)) inline __m256i constant(
    const reading_constants::bytes& bytes) {
  const auto* at = reinterpret_cast<const __m256i*>(bytes.data());
  // Hidden from the compiler, which would rather build the vector.
  asm("" : "+r"(at));
  return _mm256_load_si256(at);
}

// Of 32 bytes, with their digits (0 to 9, and 0 for any byte below '0')
// and the same of the 32 bytes before: the value that ends in each pair
// of bytes, or 0. At an end the byte before is a digit, so the units need
// no test, and the tens are 0 where the byte before them is a slash; only
// the hundreds count where the tens are a digit.
__attribute__((target("avx2"), always_inline)) inline __m256i pair_values(__m256i digit,
                                                                          __m256i is_digit,
                                                                          __m256i digit_carry,
                                                                          __m256i is_digit_carry) {
  const __m256i before1 = _mm256_alignr_epi8(digit, digit_carry, 15);
  const __m256i before2 = _mm256_alignr_epi8(digit, digit_carry, 14);
  const __m256i before3 = _mm256_alignr_epi8(digit, digit_carry, 13);
  const __m256i before1_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 15);
  const __m256i before2_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 14);
  const __m256i ends = _mm256_andnot_si256(is_digit, before1_is_digit);
  // Ten times a digit stays within its byte.
  const __m256i units =
      _mm256_add_epi8(before1, _mm256_mullo_epi16(before2, constant(CONSTANTS.ten)));
  const __m256i hundreds = _mm256_and_si256(before3, before2_is_digit);
  // 100 * hundreds less -1 * units, where the ends are all ones.
  return _mm256_sub_epi16(
      _mm256_maddubs_epi16(hundreds, _mm256_and_si256(ends, constant(CONSTANTS.hundred))),
      _mm256_maddubs_epi16(units, ends));
}

// For each place of a group of packed values in the run of a list's
// values, from 16 places before to 8 after the first of four counts: the
// shuffle that takes those of the four that the group holds, from either
// half of a vector that holds the group in both, each as 64 bits.
constexpr std::size_t PLACES_BEFORE = 16;
struct placing_table {
  alignas(32) std::array<std::array<std::uint8_t, 32>, PLACES_BEFORE + 9> order{};

  constexpr placing_table() {
    for (int first = -static_cast<int>(PLACES_BEFORE); first <= 8; ++first) {
      const int row = first + static_cast<int>(PLACES_BEFORE);
      auto& shuffle = order[static_cast<std::size_t>(row)];
      shuffle.fill(0x80);
      for (int count = 0; count < 4; ++count) {
        const int value = first + count;
        if (value < 0 || value >= 8) continue;
        // Counts 0 and 1 in the first half, 2 and 3 in the second.
        const int place = 16 * (count / 2) + 8 * (count % 2);
        const auto at = static_cast<std::size_t>(place);
        shuffle[at] = static_cast<std::uint8_t>(2 * value);
        shuffle[at + 1] = static_cast<std::uint8_t>(2 * value + 1);
      }
    }
  }
};

constexpr placing_table PLACING;

// A group of eight pairs' values, packed, in both halves; and where the
// rows of placing shuffles begin for it: the row for counts k to k + 3 is
// the (k - start)th past PLACES_BEFORE, where `start` is the place of the
// group's first value in the run of the list's values. The sum wraps
// around below 0 and back, as unsigned sums do.
struct packed_group {
  __m256i values;
  std::size_t first_row;
};

template <unsigned LANE>
__attribute__((target("avx2"), always_inline)) inline packed_group pack_group(__m256i pairs,
                                                                              unsigned marks,
                                                                              std::size_t start) {
  const __m256i lane = _mm256_permute4x64_epi64(pairs, LANE == 0 ? 0x44 : 0xEE);
  return {_mm256_shuffle_epi8(lane,
                              _mm256_broadcastsi128_si256(_mm_load_si128(
                                  reinterpret_cast<const __m128i*>(PACKING.order[marks].data())))),
          PLACES_BEFORE - start};
}

// The values of a group for counts k to k + 3, each as 64 bits; 0 for
// those it does not hold.
__attribute__((target("avx2"), always_inline)) inline __m256i placed(const packed_group& group,
                                                                     std::size_t k) {
  return _mm256_shuffle_epi8(
      group.values,
      _mm256_load_si256(reinterpret_cast<const __m256i*>(PLACING.order[group.first_row + k].data())));
}

// Adds four values, each as 64 bits, to four counts.
__attribute__((target("avx2"), always_inline)) inline void add_four(std::uint64_t* counts,
                                                                    __m256i values) {
  __m256i* const at = reinterpret_cast<__m256i*>(counts);
  _mm256_storeu_si256(at, _mm256_add_epi64(_mm256_loadu_si256(at), values));
}

// 32 bytes of a list: the bytes, all ones at each digit, and the masks.
struct list_block {
  __m256i bytes, is_digit;
  std::uint32_t digits, slashes;
};

__attribute__((target("avx2"), always_inline)) inline list_block classified(const char* at) {
  list_block block;
  block.bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  // Moved up by 0x50, the digits are the ten smallest signed bytes.
  block.is_digit =
      _mm256_cmpgt_epi8(constant(CONSTANTS.above_digits),
                        _mm256_add_epi8(block.bytes, constant(CONSTANTS.digits_at_bottom)));
  block.digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(block.is_digit));
  block.slashes = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block.bytes, constant(CONSTANTS.slash))));
  return block;
}

// '0' to '9' become 0 to 9 and every byte below '0', the slash among them,
// becomes 0; the bytes above '9' only ever stand past the list.
__attribute__((target("avx2"), always_inline)) inline __m256i digit_of(const list_block& block) {
  return _mm256_subs_epu8(block.bytes, constant(CONSTANTS.zero_digit));
}

// The values ending in the pairs of a block, after the block before it.
__attribute__((target("avx2"), always_inline)) inline __m256i block_values(
    const list_block& block, __m256i previous_digit, __m256i previous_is_digit) {
  const __m256i digit = digit_of(block);
  return pair_values(digit, block.is_digit, _mm256_permute2x128_si256(digit, previous_digit, 0x03),
                     _mm256_permute2x128_si256(block.is_digit, previous_is_digit, 0x03));
}

// The pairs of two blocks that hold a byte that is no digit, in the order
// of the groups of eight that narrowing gives: 0, 2, 1 and 3.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t pairs_with_ends(
    __m256i is_digit0, __m256i is_digit1) {
  const __m256i all_ones = _mm256_set1_epi8(-1);
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(
      _mm256_cmpeq_epi16(is_digit0, all_ones), _mm256_cmpeq_epi16(is_digit1, all_ones))));
}

// Adds the eighteen values of the first 64 bytes, and those of `more` for
// a list that runs on past them. Value k ends in pair k to 2k + 1: the
// groups that can hold values k to k + 3 are few, and a fifth is needed
// only for values 16 and 17.
__attribute__((target("avx2,popcnt"), always_inline)) inline void add_values(
    std::uint64_t* counts, __m256i values0, __m256i values1, std::uint32_t marks,
    __m256i more = _mm256_setzero_si256()) {
  const packed_group group0 = pack_group<0>(values0, marks & 0xFF, 0);
  const packed_group group1 = pack_group<1>(values0, marks >> 16 & 0xFF,
                                            static_cast<std::size_t>(std::popcount(marks & 0xFF)));
  const packed_group group2 = pack_group<0>(
      values1, marks >> 8 & 0xFF, static_cast<std::size_t>(std::popcount(marks & 0x00FF00FF)));
  const packed_group group3 = pack_group<1>(
      values1, marks >> 24, static_cast<std::size_t>(std::popcount(marks & 0x00FFFFFF)));
  add_four(counts, placed(group0, 0));
  add_four(counts + 4, _mm256_or_si256(placed(group0, 4), placed(group1, 4)));
  add_four(counts + 8, _mm256_or_si256(placed(group1, 8), placed(group2, 8)));
  add_four(counts + 12, _mm256_or_si256(_mm256_or_si256(placed(group1, 12), placed(group2, 12)),
                                        placed(group3, 12)));
  const __m128i last = _mm_or_si128(_mm_or_si128(_mm256_castsi256_si128(placed(group2, 16)),
                                                 _mm256_castsi256_si128(placed(group3, 16))),
                                    _mm256_castsi256_si128(more));
  __m128i* const at = reinterpret_cast<__m128i*>(counts + 16);
  _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), last));
}

// The form of a list in a window of 64 bytes, or 128, from its masks: as
// form_of_list finds it, but usual only with exactly eighteen values,
// which then end at the first eighteen pairs of bytes that hold a byte
// that is no digit. One test, so that the usual list takes no branch.
template <typename Mask>
__attribute__((target("bmi,popcnt"), always_inline)) inline bool has_usual_values(
    Mask digits, Mask slashes, std::size_t available) {
  constexpr unsigned BITS = 8 * sizeof(Mask);
  const Mask past_text = (~Mask{0} << (available & (BITS - 1))) & (Mask{0} - (available < BITS));
  const Mask stops = ~(digits | slashes) | past_text;
  const Mask through_stop = stops ^ (stops - 1);
  const Mask ends = ~digits & through_stop;
  const Mask runs2 = digits & digits << 1;
  const Mask wrong = (ends & ~(digits << 1)) | (runs2 & runs2 << 2 & through_stop);
  return (wrong == 0) & (stops != 0) & (bit_count(ends) == static_cast<int>(NFS_PROC_COUNT));
}

// Lists that run past 64 bytes, or are not of the usual form: those that
// end within 96 bytes with values of up to three digits are read as in
// add_usual_list_avx2, the rest in a window of 128.
[[gnu::noinline]] __attribute__((target("avx2,bmi,popcnt"))) bool add_other_list(
    const char* text, const char* end, std::uint64_t* counts) {
  const list_block block0 = classified(text), block1 = classified(text + 32);
  const list_block block2 = classified(text + 64);
  using mask = unsigned __int128;
  const mask digits = block0.digits | static_cast<mask>(block1.digits) << 32 |
                      static_cast<mask>(block2.digits) << 64;
  const mask slashes = block0.slashes | static_cast<mask>(block1.slashes) << 32 |
                       static_cast<mask>(block2.slashes) << 64;
  const auto available = static_cast<std::size_t>(end - text);
  if (!has_usual_values(digits, slashes, available)) {
    // The bytes past 96 count as stops here: a list that runs on to them
    // is taken for one of another form, and false is always safe.
    const list_form form = form_of_list<128, 3>(digits, slashes, available);
    if (form == list_form::other) return false;
    return add_list_in_window<128, 4>(text, end, counts) == list_form::usual;
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i values0 = block_values(block0, zero, zero);
  const __m256i values1 = block_values(block1, digit_of(block0), block0.is_digit);
  const __m256i values2 = block_values(block2, digit_of(block1), block1.is_digit);
  const auto marks = pairs_with_ends(block0.is_digit, block1.is_digit);
  // The fifth group: pairs 32 to 39, the first eight of the third block.
  const auto marks4 = pairs_with_ends(block2.is_digit, _mm256_set1_epi8(-1)) & 0xFF;
  const packed_group group4 =
      pack_group<0>(values2, marks4, static_cast<std::size_t>(std::popcount(marks)));
  add_values(counts, values0, values1, marks, placed(group4, 16));
  return true;
}

// The lists that end within 64 bytes with eighteen values of up to three
// digits, nearly every list, read with no round trip through memory.
// Returns false, having added nothing, for any other.
//
// A value's end is a byte that is no digit right after one that is. The
// values are worked out at every byte of the window and kept only at the
// ends, then summed pair by pair of bytes, since no pair holds two ends.
// Those of the pairs that hold a byte that is no digit are packed, each
// group of eight pairs on its own, and each group's values are put in
// their places among the counts.
__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline bool add_short_list(
    const char* text, const char* end, std::uint64_t* counts) {
  const list_block block0 = classified(text), block1 = classified(text + 32);
  const std::uint64_t digits = block0.digits | std::uint64_t{block1.digits} << 32;
  const std::uint64_t slashes = block0.slashes | std::uint64_t{block1.slashes} << 32;
  if (!has_usual_values(digits, slashes, static_cast<std::size_t>(end - text))) [[unlikely]] {
    return false;
  }
  const __m256i zero = _mm256_setzero_si256();
  add_values(counts, block_values(block0, zero, zero),
             block_values(block1, digit_of(block0), block0.is_digit),
             pairs_with_ends(block0.is_digit, block1.is_digit));
  return true;
}

}  // namespace

bool avx2_runs_here() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

__attribute__((target("avx2,bmi,popcnt"))) bool add_usual_list_avx2(const char* text,
                                                                    const char* end,
                                                                    std::uint64_t* counts) {
  return add_short_list(text, end, counts) || add_other_list(text, end, counts);
}

}  // namespace rpcsight

#endif
