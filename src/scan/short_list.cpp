#include "scan/short_list.h"

#include <bit>
#include <cstddef>

#include "scan/line_reader.h"
#include "stats/log_stats.h"

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SIZEOF_INT128__)
#define RPCSIGHT_SHORT_LIST_AVX2 1
#include <immintrin.h>
#endif

namespace rpcsight {

#if defined(RPCSIGHT_SHORT_LIST_AVX2)

namespace {

constexpr unsigned SHORT_LIST = 96;
static_assert(SHORT_LIST <= LINE_PADDING);

// The list is classified 32 bytes at a time into bit masks of its digits
// and slashes, and into the value of the run of digits ending at each byte.
// The masks then tell whether the list has the usual form, and where each
// value ends.
__attribute__((target("avx2,bmi,popcnt"))) bool add_short_list_avx2(const char* text,
                                                                    const char* end,
                                                                    std::uint64_t* counts) {
  using mask128 = unsigned __int128;
  // units[i] + 100 * hundreds[i] is the value of the run of at most three
  // digits ending at byte i, when byte i is a digit.
  alignas(32) std::uint8_t units[SHORT_LIST];
  alignas(32) std::uint8_t hundreds[SHORT_LIST];
  mask128 digits = 0, slashes = 0;
  __m256i previous_digit = _mm256_setzero_si256();
  __m256i previous_is_digit = _mm256_setzero_si256();
  for (unsigned i = 0; i < SHORT_LIST; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    // '0' to '9' become -128 to -119, and nothing else does.
    const __m256i is_digit =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(bytes, _mm256_set1_epi8(80)));
    const __m256i digit =
        _mm256_and_si256(is_digit, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));
    // The digit one byte and two bytes before each byte, and whether the
    // byte before is a digit: the bytes shift up across the two halves and
    // from the previous 32 bytes.
    const __m256i digit_carry = _mm256_permute2x128_si256(digit, previous_digit, 0x03);
    const __m256i is_digit_carry = _mm256_permute2x128_si256(is_digit, previous_is_digit, 0x03);
    const __m256i before1 = _mm256_alignr_epi8(digit, digit_carry, 15);
    const __m256i before2 = _mm256_alignr_epi8(digit, digit_carry, 14);
    const __m256i before1_is_digit = _mm256_alignr_epi8(is_digit, is_digit_carry, 15);
    // Ten times a digit is at most 90, so no byte spills into the next.
    const __m256i unit = _mm256_add_epi8(
        digit, _mm256_add_epi8(_mm256_slli_epi16(before1, 3), _mm256_slli_epi16(before1, 1)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(units + i), unit);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hundreds + i),
                       _mm256_and_si256(before1_is_digit, before2));
    digits |= static_cast<mask128>(static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit)))
              << i;
    slashes |= static_cast<mask128>(static_cast<std::uint32_t>(_mm256_movemask_epi8(
                   _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('/')))))
               << i;
    previous_digit = digit;
    previous_is_digit = is_digit;
  }
  const std::size_t available = static_cast<std::size_t>(end - text);
  const unsigned seen = available < SHORT_LIST ? static_cast<unsigned>(available) : SHORT_LIST;
  const mask128 in_text = (static_cast<mask128>(1) << seen) - 1;
  // The values end at the list's first byte that is neither a digit nor a
  // slash, or at the end of the text.
  const mask128 others = ~(digits | slashes) & in_text;
  unsigned stop;
  if (others != 0) {
    const auto low = static_cast<std::uint64_t>(others);
    stop = low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                    : 64 + static_cast<unsigned>(
                               std::countr_zero(static_cast<std::uint64_t>(others >> 64)));
  } else if (available <= SHORT_LIST) {
    stop = seen;
  } else {
    return false;
  }
  const mask128 before_stop = (static_cast<mask128>(1) << stop) - 1;
  digits &= before_stop;
  slashes &= before_stop;
  const mask128 ends = slashes | static_cast<mask128>(1) << stop;
  // Every value has one to three digits: no end comes first or right after
  // another, and no run of digits is four long. (A value of no digits adds
  // 0 too, but strtol might read on past the slash after it.)
  if ((ends & ((ends << 1) | 1)) != 0 || (digits & digits << 1 & digits << 2 & digits << 3) != 0) {
    return false;
  }
  const auto low_ends = static_cast<std::uint64_t>(ends);
  const auto high_ends = static_cast<std::uint64_t>(ends >> 64);
  // Eighteen values, or more, of which the first eighteen count.
  if (std::popcount(low_ends) + std::popcount(high_ends) < static_cast<int>(NFS_PROC_COUNT)) {
    return false;
  }
  unsigned k = 0;
  for (std::uint64_t low = low_ends; low != 0; low &= low - 1) {
    unsigned last = static_cast<unsigned>(std::countr_zero(low)) - 1;
    counts[k] += units[last] + 100u * hundreds[last];
    if (++k == NFS_PROC_COUNT) return true;
  }
  for (std::uint64_t high = high_ends;; high &= high - 1) {
    unsigned last = 63 + static_cast<unsigned>(std::countr_zero(high));
    counts[k] += units[last] + 100u * hundreds[last];
    if (++k == NFS_PROC_COUNT) return true;
  }
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace

bool short_lists_supported() {
  static const bool supported = has_avx2();
  return supported;
}

bool add_short_list(const char* text, const char* end, std::uint64_t* counts) {
  return short_lists_supported() && add_short_list_avx2(text, end, counts);
}

#else

bool short_lists_supported() { return false; }

bool add_short_list(const char*, const char*, std::uint64_t*) { return false; }

#endif

}  // namespace rpcsight
