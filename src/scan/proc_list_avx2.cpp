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
// past the first; its masks are words of the window's size.
template <unsigned WINDOW>
using window_mask = std::conditional_t<WINDOW == 64, std::uint64_t, unsigned __int128>;
static_assert(128 <= LINE_PADDING);

template <typename Mask>
unsigned lowest_bit(Mask mask) {
  if constexpr (sizeof(Mask) == 8) {
    return static_cast<unsigned>(std::countr_zero(mask));
  } else {
    const auto low = static_cast<std::uint64_t>(mask);
    return low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                    : 64 + static_cast<unsigned>(
                               std::countr_zero(static_cast<std::uint64_t>(mask >> 64)));
  }
}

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
// [text, end): the mask of the last digit of each value in `last`, when the
// list has the usual form with values of at most DIGITS digits and ends
// within those bytes. A list that might have that form in a wider window,
// or with values of four digits, is `longer`.
template <unsigned WINDOW, unsigned DIGITS>
list_form last_digits_of_list(window_mask<WINDOW> digits, window_mask<WINDOW> slashes,
                              std::size_t available, window_mask<WINDOW>& last) {
  using mask = window_mask<WINDOW>;
  const mask in_text = available < WINDOW ? (mask{1} << available) - 1 : ~mask{0};
  // The values end at the list's first byte that is neither a digit nor a
  // slash, or at the end of the text; either must come within the bytes
  // looked at.
  const mask others = ~(digits | slashes) & in_text;
  unsigned stop;
  if (others != 0) {
    stop = lowest_bit(others);
  } else if (available < WINDOW) {
    stop = static_cast<unsigned>(available);
  } else {
    return list_form::longer;
  }
  const mask before_stop = (mask{1} << stop) - 1;
  digits &= before_stop;
  slashes &= before_stop;
  const mask ends = slashes | mask{1} << stop;
  // Every value has one to four digits: no end comes first or right after
  // another, and no run of digits is five long. (A value of no digits adds
  // 0 too, but strtol might read on past the slash after it.) Of eighteen
  // values or more, the first eighteen count.
  const mask fourth_digits = digits & digits << 1 & digits << 2 & digits << 3;
  if ((ends & ((ends << 1) | 1)) != 0 || (fourth_digits & digits << 4) != 0 ||
      bit_count(ends) < static_cast<int>(NFS_PROC_COUNT)) {
    return list_form::other;
  }
  if (DIGITS < 4 && fourth_digits != 0) return list_form::longer;
  last = ends >> 1;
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
// and slashes, and into the value of the run of digits ending at each byte.
// The masks then tell whether the list has the usual form, and where each
// value ends.
template <unsigned WINDOW, unsigned DIGITS>
__attribute__((target("avx2,bmi,popcnt"))) list_form add_list_in_window(const char* text,
                                                                        const char* end,
                                                                        std::uint64_t* counts) {
  using mask = window_mask<WINDOW>;
  // The value of the run of at most four digits ending at each byte, when
  // the byte is a digit, in sixteen bits. Those of each 32 bytes are kept as
  // the two halves of the vector instructions leave them: bytes 0-7 and
  // 16-23 in `even`, 8-15 and 24-31 in `odd`.
  alignas(32) std::uint16_t even[WINDOW / 2];
  alignas(32) std::uint16_t odd[WINDOW / 2];
  mask digits = 0, slashes = 0;
  __m256i previous_digit = _mm256_setzero_si256();
  __m256i previous_is_digit = _mm256_setzero_si256();
  for (unsigned i = 0; i < WINDOW; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    // '0' to '9' become -128 to -119, and nothing else does.
    const __m256i is_digit =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(bytes, _mm256_set1_epi8(80)));
    const __m256i digit = _mm256_and_si256(is_digit, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));
    // The digits one, two and three bytes before each byte, and whether the
    // bytes before are digits: the bytes shift up across the two halves and
    // from the previous 32 bytes.
    const __m256i digit_carry = _mm256_permute2x128_si256(digit, previous_digit, 0x03);
    const __m256i is_digit_carry = _mm256_permute2x128_si256(is_digit, previous_is_digit, 0x03);
    const __m256i before1 = _mm256_alignr_epi8(digit, digit_carry, 15);
    const __m256i before2 = _mm256_alignr_epi8(digit, digit_carry, 14);
    const __m256i before1_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 15);
    const __m256i unit = _mm256_add_epi8(digit, ten_times(before1));
    __m256i hundred;
    if constexpr (DIGITS == 4) {
      const __m256i before3 = _mm256_alignr_epi8(digit, digit_carry, 13);
      const __m256i before2_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 14);
      hundred = _mm256_and_si256(
          before1_is_digit,
          _mm256_add_epi8(before2, _mm256_and_si256(before2_is_digit, ten_times(before3))));
    } else {
      hundred = _mm256_and_si256(before1_is_digit, before2);
    }
    // units + 100 * hundreds, each at most 99, from the pairs of bytes.
    const __m256i weights = _mm256_set1_epi16(100 << 8 | 1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(even + i / 2),
                       _mm256_maddubs_epi16(_mm256_unpacklo_epi8(unit, hundred), weights));
    _mm256_store_si256(reinterpret_cast<__m256i*>(odd + i / 2),
                       _mm256_maddubs_epi16(_mm256_unpackhi_epi8(unit, hundred), weights));
    digits |= static_cast<mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit))) << i;
    slashes |= static_cast<mask>(static_cast<std::uint32_t>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('/')))))
               << i;
    previous_digit = digit;
    previous_is_digit = is_digit;
  }
  mask last_digits;
  const list_form form = last_digits_of_list<WINDOW, DIGITS>(
      digits, slashes, static_cast<std::size_t>(end - text), last_digits);
  if (form != list_form::usual) return form;
  // The values at the last digits are packed to the front, eight positions
  // at a time, and the first eighteen added to the counts.
  alignas(32) std::uint16_t values[WINDOW + 8];
  unsigned packed = 0;
  for (unsigned i = 0; i < WINDOW; i += 32) {
    // Lists rarely run past 64 bytes: the rest is seldom needed.
    if (WINDOW > 64 && i == 64 && packed >= NFS_PROC_COUNT) break;
    const auto marks = static_cast<std::uint32_t>(last_digits >> i);
    const unsigned group[4] = {marks & 0xFF, marks >> 8 & 0xFF, marks >> 16 & 0xFF, marks >> 24};
    const __m256i packed_even =
        _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(even + i / 2)),
                            orders(group[0], group[2]));
    const __m256i packed_odd =
        _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(odd + i / 2)),
                            orders(group[1], group[3]));
    // In the order of the bytes: 0-7, 8-15, 16-23, 24-31.
    const __m128i parts[4] = {
        _mm256_castsi256_si128(packed_even), _mm256_castsi256_si128(packed_odd),
        _mm256_extracti128_si256(packed_even, 1), _mm256_extracti128_si256(packed_odd, 1)};
    for (unsigned part = 0; part < 4; ++part) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values + packed), parts[part]);
      packed += static_cast<unsigned>(std::popcount(group[part]));
    }
  }
  for (unsigned k = 0; k < 16; k += 4) {
    __m256i sum = _mm256_add_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + k)),
        _mm256_cvtepu16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k))));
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
