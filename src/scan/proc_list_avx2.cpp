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
// front.
struct packing_table {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> order{};

  constexpr packing_table() {
    for (unsigned marks = 0; marks < 256; ++marks) {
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

}  // namespace

bool avx2_runs_here() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

__attribute__((target("avx2,bmi,popcnt"))) bool add_usual_list_avx2(const char* text,
                                                                    const char* end,
                                                                    std::uint64_t* counts) {
  // Most lists end within 64 bytes and have values of up to three digits.
  list_form form = add_list_in_window<64, 3>(text, end, counts);
  if (form == list_form::longer) form = add_list_in_window<128, 4>(text, end, counts);
  return form == list_form::usual;
}

}  // namespace rpcsight

#endif
