// The AVX2 reading of per-procedure lists of the usual form (see
// proc_list_avx2.h), the only code built for AVX2: every function here
// carries the target attribute, so the rest of the program never does.
//
// A list is read in one of these tiers, tried in order; each one reads the
// list whole or adds nothing, and the portable reading takes what is left.
//
//   tier      window   values of      lists it reads
//   1         64 B     1 to 3 digits  nearly every list of the monitor's logs
//   2         96 B     1 to 4 digits  any list of eighteen such values
//   portable  -        anything       the rest: fewer or more values,
//                                     white space, signs, long figures
//
// Eighteen values of four digits and their seventeen slashes take 89
// bytes, so the list's end, the 90th byte, lies within 96: no window of 128
// bytes is needed for them. Both tiers are one arithmetic, read_list, on
// two or three blocks of 32 bytes.
//
// The arithmetic, on a list that starts "5/12/345/6/":
//
//   byte     0  1  2  3  4  5  6  7  8  9 10 11
//   text     5  /  1  2  /  3  4  5  /  6  /  ...
//   pair     0     1     2     3     4     5
//   ends        ^        ^           ^     ^      a byte that is no digit
//                                                 right after a digit
//   value       5        12          345   6      the digits before an end
//
// The value that ends at each byte is worked out at every byte at once from
// the one to four bytes before it, and kept only at the ends. No two ends
// stand side by side, so each pair of bytes holds at most one of them: the
// values are summed pair by pair into sixteen bits. The pairs that hold a
// byte that is no digit (0, 2, 4 and 5 here) are, before the list's end,
// exactly those that hold an end; they are packed to the front, each group
// of eight pairs on its own, which gives 5, 12, 345 and 6 in a row, and each
// group's values are put in their places among the eighteen counts.
#include "scan/avx2/proc_list_avx2.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "scan/avx2/list_groups_avx2.h"
#include "scan/line_reader.h"
#include "scan/list_form.h"
#include "stats/log_stats.h"

namespace rpcsight {

namespace {

using namespace avx2_lists;

static_assert(NFS_PROC_COUNT == 18);

constexpr std::size_t BLOCK = 32;
constexpr std::size_t MAX_BLOCKS = 3;
static_assert(MAX_BLOCKS * BLOCK <= LINE_PADDING);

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
  bytes ten = [] {                      // ten in each sixteen bits
    bytes all{};
    for (std::size_t i = 0; i < all.size(); i += 2) all[i] = 10;
    return all;
  }();
  bytes hundred = each(100);
};

constexpr reading_constants CONSTANTS;

// A constant's vector, from memory.
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline __m256i constant(
    const reading_constants::bytes& bytes) {
  const auto* at = reinterpret_cast<const __m256i*>(bytes.data());
  // Hidden from the compiler, which would rather build the vector.
  asm("" : "+r"(at));
  return _mm256_load_si256(at);
}

// 32 bytes of a list: the bytes, all ones at each digit, and the masks.
struct list_block {
  __m256i bytes, is_digit;
  std::uint32_t digits, slashes;
};

__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline list_block classified(const char* at) {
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
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline __m256i digit_of(
    const list_block& block) {
  return _mm256_subs_epu8(block.bytes, constant(CONSTANTS.zero_digit));
}

// Of 32 bytes, with their digits and the same of the 32 bytes before: the
// value of at most DIGITS digits that ends in each pair of bytes, or 0. At
// an end the byte before is a digit, so the units need no test, and the
// tens are 0 where the byte before them is a slash; the hundreds count only
// where the tens are a digit, and the thousands where the hundreds are.
template <unsigned DIGITS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline __m256i pair_values(
    __m256i digit, __m256i is_digit, __m256i digit_carry, __m256i is_digit_carry) {
  const __m256i before1 = _mm256_alignr_epi8(digit, digit_carry, 15);
  const __m256i before2 = _mm256_alignr_epi8(digit, digit_carry, 14);
  const __m256i before1_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 15);
  const __m256i before2_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 14);
  const __m256i ends = _mm256_andnot_si256(is_digit, before1_is_digit);
  // Ten times a digit stays within its byte.
  const __m256i ten = constant(CONSTANTS.ten);
  const __m256i units = _mm256_add_epi8(before1, _mm256_mullo_epi16(before2, ten));
  // The hundreds and, for four digits, ten times the thousands: at most 99.
  __m256i hundreds = _mm256_alignr_epi8(digit, digit_carry, 13);
  if constexpr (DIGITS == 4) {
    const __m256i before3_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 13);
    const __m256i before4 = _mm256_alignr_epi8(digit, digit_carry, 12);
    hundreds = _mm256_add_epi8(
        hundreds, _mm256_mullo_epi16(_mm256_and_si256(before4, before3_is_digit), ten));
  }
  hundreds = _mm256_and_si256(hundreds, before2_is_digit);
  // 100 * hundreds less -1 * units, where the ends are all ones.
  return _mm256_sub_epi16(
      _mm256_maddubs_epi16(hundreds, _mm256_and_si256(ends, constant(CONSTANTS.hundred))),
      _mm256_maddubs_epi16(units, ends));
}

// The pairs of two blocks that hold a byte that is no digit, in the order
// of the groups of eight that narrowing gives: 0, 2, 1 and 3.
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline std::uint32_t pairs_with_ends(
    __m256i is_digit0, __m256i is_digit1) {
  const __m256i all_ones = _mm256_set1_epi8(-1);
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(
      _mm256_cmpeq_epi16(is_digit0, all_ones), _mm256_cmpeq_epi16(is_digit1, all_ones))));
}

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
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline packed_group pack_group(
    __m256i pairs, unsigned marks, std::size_t start) {
  const __m256i lane = _mm256_permute4x64_epi64(pairs, LANE == 0 ? 0x44 : 0xEE);
  return {_mm256_shuffle_epi8(lane,
                              _mm256_broadcastsi128_si256(_mm_load_si128(
                                  reinterpret_cast<const __m128i*>(PACKING.order[marks].data())))),
          PLACES_BEFORE - start};
}

// The values of a group for counts k to k + 3, each as 64 bits; 0 for
// those it does not hold.
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline __m256i placed(
    const packed_group& group, std::size_t k) {
  return _mm256_shuffle_epi8(group.values, _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                               PLACING.order[group.first_row + k].data())));
}

// The values of every group that may hold one of counts K to K + 3.
template <unsigned DIGITS, unsigned GROUPS, unsigned K, unsigned G = 0>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline __m256i placed_four(
    const packed_group* groups) {
  if constexpr (G == GROUPS) {
    return _mm256_setzero_si256();
  } else if constexpr (group_may_hold_four(DIGITS, G, K)) {
    static_assert(K <= fewest_before(DIGITS, G) + PLACES_AFTER && 8 * G <= K + PLACES_BEFORE);
    return _mm256_or_si256(placed(groups[G], K), placed_four<DIGITS, GROUPS, K, G + 1>(groups));
  } else {
    return placed_four<DIGITS, GROUPS, K, G + 1>(groups);
  }
}

// Adds four values, each as 64 bits, to four counts.
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline void add_four(std::uint64_t* counts,
                                                                          __m256i values) {
  __m256i* const at = reinterpret_cast<__m256i*>(counts);
  _mm256_storeu_si256(at, _mm256_add_epi64(_mm256_loadu_si256(at), values));
}

// Whether the blocks hold a list of the usual form, of values of one to
// DIGITS digits, that ends within them.
template <unsigned BLOCKS, unsigned DIGITS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline bool holds_usual_list(
    const list_block (&blocks)[BLOCKS], std::size_t available) {
  const std::uint64_t digits = blocks[0].digits | std::uint64_t{blocks[1].digits} << 32;
  const std::uint64_t slashes = blocks[0].slashes | std::uint64_t{blocks[1].slashes} << 32;
  if constexpr (BLOCKS == 2) {
    return form_of_list<DIGITS>(digits, slashes, available).usual;
  } else {
    // The first 64 bytes tell whether the list ends within them.
    static_assert(DIGITS == 4);
    return available >= 64 && (digits | slashes) == ~std::uint64_t{0}
               ? form_of_long_list(digits, slashes, blocks[2].digits, blocks[2].slashes, available)
                     .usual
               : form_of_list<DIGITS>(digits, slashes, available).usual;
  }
}

// The values that end in each pair of the blocks, block by block, each
// after the block before it.
template <unsigned BLOCKS, unsigned DIGITS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline void values_of_pairs(
    const list_block (&blocks)[BLOCKS], __m256i (&values)[BLOCKS]) {
  __m256i previous_digit = _mm256_setzero_si256();
  __m256i previous_is_digit = _mm256_setzero_si256();
  for (unsigned b = 0; b < BLOCKS; ++b) {
    const __m256i digit = digit_of(blocks[b]);
    values[b] = pair_values<DIGITS>(
        digit, blocks[b].is_digit, _mm256_permute2x128_si256(digit, previous_digit, 0x03),
        _mm256_permute2x128_si256(blocks[b].is_digit, previous_is_digit, 0x03));
    previous_digit = digit;
    previous_is_digit = blocks[b].is_digit;
  }
}

// Each group of eight pairs' values packed, with the place of its first
// value, from the pairs that hold a byte that is no digit.
template <unsigned BLOCKS, unsigned GROUPS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline void packed_groups(
    const list_block (&blocks)[BLOCKS], const __m256i (&values)[BLOCKS],
    packed_group (&groups)[GROUPS]) {
  // The pairs that hold a byte that is no digit, 32 pairs to a word.
  constexpr unsigned WORDS = (BLOCKS + 1) / 2;
  std::uint32_t marks[WORDS];
  for (unsigned w = 0; w < WORDS; ++w) {
    marks[w] =
        pairs_with_ends(blocks[2 * w].is_digit,
                        2 * w + 1 < BLOCKS ? blocks[2 * w + 1].is_digit : _mm256_set1_epi8(-1));
  }
  std::size_t words_before = 0;
  for (unsigned g = 0; g < GROUPS; ++g) {
    const std::uint32_t word = marks[g / 4];
    if (g % 4 == 0 && g > 0)
      words_before += static_cast<std::size_t>(std::popcount(marks[g / 4 - 1]));
    const unsigned group_marks = word >> GROUP_SHIFT[g % 4] & 0xFF;
    const std::size_t start =
        words_before + static_cast<std::size_t>(std::popcount(word & GROUPS_BEFORE[g % 4]));
    groups[g] = g % 2 == 0 ? pack_group<0>(values[g / 2], group_marks, start)
                           : pack_group<1>(values[g / 2], group_marks, start);
  }
}

// Adds the values of the groups to the eighteen counts, four at a time.
template <unsigned DIGITS, unsigned GROUPS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline void add_groups(
    const packed_group (&groups)[GROUPS], std::uint64_t* counts) {
  add_four(counts, placed_four<DIGITS, GROUPS, 0>(groups));
  add_four(counts + 4, placed_four<DIGITS, GROUPS, 4>(groups));
  add_four(counts + 8, placed_four<DIGITS, GROUPS, 8>(groups));
  add_four(counts + 12, placed_four<DIGITS, GROUPS, 12>(groups));
  __m128i* const last = reinterpret_cast<__m128i*>(counts + 16);
  _mm_storeu_si128(last,
                   _mm_add_epi64(_mm_loadu_si128(last),
                                 _mm256_castsi256_si128(placed_four<DIGITS, GROUPS, 16>(groups))));
}

// The one reading of every tier: adds a list of eighteen values of one to
// DIGITS digits that ends within BLOCKS blocks, read with no round trip
// through memory, and returns true; returns false, having added nothing,
// for any other.
template <unsigned BLOCKS, unsigned DIGITS>
__attribute__((RPCSIGHT_AVX2_TARGET, always_inline)) inline bool read_list(const char* text,
                                                                           const char* end,
                                                                           std::uint64_t* counts) {
  static_assert(BLOCKS >= 2 && BLOCKS <= MAX_BLOCKS);
  list_block blocks[BLOCKS];
  for (unsigned b = 0; b < BLOCKS; ++b) blocks[b] = classified(text + BLOCK * b);
  if (!holds_usual_list<BLOCKS, DIGITS>(blocks, static_cast<std::size_t>(end - text))) {
    return false;
  }
  __m256i values[BLOCKS];
  values_of_pairs<BLOCKS, DIGITS>(blocks, values);
  constexpr unsigned GROUPS = groups_read(DIGITS, BLOCKS);
  packed_group groups[GROUPS];
  packed_groups(blocks, values, groups);
  add_groups<DIGITS>(groups, counts);
  return true;
}

}  // namespace

__attribute__((RPCSIGHT_AVX2_TARGET)) bool add_list_within_64_avx2(const char* text,
                                                                   const char* end,
                                                                   std::uint64_t* counts) {
  return read_list<2, 3>(text, end, counts);
}

// Out of the way of the first tier's code.
[[gnu::noinline]] __attribute__((RPCSIGHT_AVX2_TARGET)) bool add_list_within_96_avx2(
    const char* text, const char* end, std::uint64_t* counts) {
  return read_list<3, 4>(text, end, counts);
}

__attribute__((RPCSIGHT_AVX2_TARGET)) bool add_usual_list_avx2(const char* text, const char* end,
                                                               std::uint64_t* counts) {
  return read_list<2, 3>(text, end, counts) || add_list_within_96_avx2(text, end, counts);
}

}  // namespace rpcsight

#endif
