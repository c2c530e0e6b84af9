// The AVX-512 reading of per-procedure lists of the usual form (see
// proc_list_avx512.h). Every function here carries the target attribute of
// the AVX-512 build, so the rest of the program never uses its instructions.
//
// A list is read in one of these tiers; each one reads the list whole or
// adds nothing, and the portable reading takes what is left. The first 64
// bytes tell the window: a list whose first 64 bytes are all digits and
// slashes runs past them, and only the long tier is tried; for any other,
// the first tier and then the second.
//
//   tier      window   values of      lists it reads
//   first     64 B     1 to 3 digits  nearly every list of the monitor's logs
//   second    64 B     1 to 4 digits  the other lists that end within 64 B
//   long      128 B    1 to 4 digits  the lists that run past 64 B, as
//                                     those of busier servers do
//   portable  -        anything       the rest: fewer or more values,
//                                     white space, signs, long figures
//
// The arithmetic, on a list that starts "5/12/345/6/":
//
//   byte       0  1  2  3  4  5  6  7  8  9 10 11
//   text       5  /  1  2  /  3  4  5  /  6  /  ...
//   ends          ^        ^           ^     ^     a byte that is no digit
//                                                  right after a digit
//   low           5        12          45    6     units + 10 * tens
//   high          0        0           3     0     hundreds + 10 * thousands
//
// At every byte the digits one to four bytes before it are loaded at once,
// each only where it belongs to the value that ends there (the bytes
// between are digits), and the low and high parts of that value are worked
// out. Compressed to the ends, the bytes of each part are the list's values
// in order, 5, 12, 45, 6 and 0, 0, 3, 0; interleaved, each pair is a
// sixteen-bit word that one multiply-add turns into the value, and the
// values, widened, are added to the counts. No table is looked up and
// nothing goes through memory but the counts.
#include "scan/avx512/proc_list_avx512.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "scan/line_reader.h"
#include "scan/list_form.h"
#include "stats/log_stats.h"

namespace rpcsight {

namespace {

static_assert(NFS_PROC_COUNT == 18);

constexpr std::size_t HALF = 64;
static_assert(2 * HALF <= LINE_PADDING);

// The constants of the reading, one vector each, read from memory: a load
// that the instruction using it takes in costs less than building each
// vector anew for every list.
struct alignas(64) reading_constants {
  using bytes = std::array<std::uint8_t, 64>;
  static constexpr bytes each(std::uint8_t byte) {
    bytes all{};
    all.fill(byte);
    return all;
  }
  static constexpr bytes each_word(std::uint8_t low, std::uint8_t high) {
    bytes all{};
    for (std::size_t i = 0; i < all.size(); i += 2) {
      all[i] = low;
      all[i + 1] = high;
    }
    return all;
  }
  bytes zero_digit = each('0');
  bytes nine = each(9);
  bytes slash = each('/');
  bytes ten = each_word(10, 0);
  bytes low_and_hundred_high = each_word(1, 100);
  // The shuffle that interleaves the low and the high parts of the values,
  // one sixteen-bit word each.
  bytes interleaving = [] {
    bytes order{};
    for (std::size_t k = 0; k < 32; ++k) {
      order[2 * k] = static_cast<std::uint8_t>(k);
      order[2 * k + 1] = static_cast<std::uint8_t>(64 + k);
    }
    return order;
  }();
};

constexpr reading_constants CONSTANTS;

// A constant's vector, from memory.
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline __m512i constant(
    const reading_constants::bytes& bytes) {
  const auto* at = bytes.data();
  // Hidden from the compiler, which would rather build the vector.
  asm("" : "+r"(at));
  return _mm512_load_si512(at);
}

// 64 bytes of a list and their masks, bit i for byte i.
struct list_half {
  std::uint64_t digits, slashes;
};

__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline list_half classified(const char* at) {
  const __m512i bytes = _mm512_loadu_si512(at);
  // The slash is the byte just below '0'.
  return {_mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, constant(CONSTANTS.zero_digit)),
                                 constant(CONSTANTS.nine)),
          _mm512_cmpeq_epi8_mask(bytes, constant(CONSTANTS.slash))};
}

// The digits `back` bytes before each byte of the 64 at `at`, where
// `where` has its bit; 0 elsewhere. Only those bytes are read.
template <std::size_t BACK>
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline __m512i digits_back(
    const char* at, std::uint64_t where) {
  return _mm512_subs_epu8(_mm512_maskz_loadu_epi8(where, at - BACK),
                          constant(CONSTANTS.zero_digit));
}

// The low and the high parts of the value of at most DIGITS digits that
// ends at each byte of the 64 at `at`, from the digit masks of the bytes one
// to four before each: `before[k]` has bit i when byte i - k - 1 is a
// digit.
struct value_parts {
  __m512i low, high;
};

template <unsigned DIGITS>
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline value_parts parts_of_values(
    const char* at, const std::uint64_t (&before)[4]) {
  // Ten times a digit stays within its byte.
  const __m512i ten = constant(CONSTANTS.ten);
  const __m512i units = digits_back<1>(at, before[0]);
  const __m512i tens = digits_back<2>(at, before[0] & before[1]);
  const std::uint64_t three = before[0] & before[1] & before[2];
  __m512i high = digits_back<3>(at, three);
  if constexpr (DIGITS == 4) {
    high = _mm512_add_epi8(high, _mm512_mullo_epi16(digits_back<4>(at, three & before[3]), ten));
  }
  return {_mm512_add_epi8(units, _mm512_mullo_epi16(tens, ten)), high};
}

// The parts at the ends, in order from byte 0.
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline value_parts compressed(
    const value_parts& parts, std::uint64_t ends) {
  return {_mm512_maskz_compress_epi8(ends, parts.low),
          _mm512_maskz_compress_epi8(ends, parts.high)};
}

// Adds the eighteen values whose parts are the first bytes of `parts`.
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline void add_values(
    std::uint64_t* counts, const value_parts& parts) {
  const __m512i words =
      _mm512_permutex2var_epi8(parts.low, constant(CONSTANTS.interleaving), parts.high);
  // low + 100 * high, at most 9999.
  const __m512i values = _mm512_maddubs_epi16(words, constant(CONSTANTS.low_and_hundred_high));
  const __m512i first = _mm512_cvtepu16_epi64(_mm512_castsi512_si128(values));
  _mm512_storeu_si512(counts, _mm512_add_epi64(_mm512_loadu_si512(counts), first));
  const __m512i second = _mm512_cvtepu16_epi64(_mm512_extracti32x4_epi32(values, 1));
  _mm512_storeu_si512(counts + 8, _mm512_add_epi64(_mm512_loadu_si512(counts + 8), second));
  const __m128i last = _mm_cvtepu16_epi64(_mm512_extracti32x4_epi32(values, 2));
  __m128i* const at = reinterpret_cast<__m128i*>(counts + 16);
  _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), last));
}

// A list that ends within its first 64 bytes, which `half` classifies.
template <unsigned DIGITS>
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline bool read_short_list(
    const char* text, std::size_t available, list_half half, std::uint64_t* counts) {
  const auto form = form_of_list<DIGITS>(half.digits, half.slashes, available);
  if (!form.usual) return false;
  const std::uint64_t d = half.digits;
  const std::uint64_t before[4] = {d << 1, d << 2, d << 3, d << 4};
  add_values(counts, compressed(parts_of_values<DIGITS>(text, before), form.ends));
  return true;
}

// A list that runs past its first 64 bytes and ends within 128.
__attribute__((RPCSIGHT_AVX512_TARGET, always_inline)) inline bool read_long_list(
    const char* text, std::size_t available, list_half first, std::uint64_t* counts) {
  const list_half second = classified(text + HALF);
  const std::uint64_t d0 = first.digits, d1 = second.digits;
  const auto form = form_of_long_list(d0, first.slashes, d1, second.slashes, available);
  if (!form.usual) return false;
  // Bit i of the second half for byte i - k, across the halves.
  const auto back = [&](unsigned k) { return d1 << k | d0 >> (64 - k); };
  const std::uint64_t ends0 = ~d0, ends1 = form.ends;
  const std::uint64_t before0[4] = {d0 << 1, d0 << 2, d0 << 3, d0 << 4};
  const std::uint64_t before1[4] = {back(1), back(2), back(3), back(4)};
  const value_parts parts0 = compressed(parts_of_values<4>(text, before0), ends0);
  const value_parts parts1 = compressed(parts_of_values<4>(text + HALF, before1), ends1);
  // The values of the second half follow those of the first.
  const std::uint64_t after0 = ~std::uint64_t{0} << std::popcount(ends0);
  add_values(counts, {_mm512_mask_expand_epi8(parts0.low, after0, parts1.low),
                      _mm512_mask_expand_epi8(parts0.high, after0, parts1.high)});
  return true;
}

// The second and the long tier, out of the way of the first one's code.
[[gnu::noinline]] __attribute__((RPCSIGHT_AVX512_TARGET)) bool read_short_list_of_four(
    const char* text, std::size_t available, list_half half, std::uint64_t* counts) {
  return read_short_list<4>(text, available, half, counts);
}

[[gnu::noinline]] __attribute__((RPCSIGHT_AVX512_TARGET)) bool read_long_list_apart(
    const char* text, std::size_t available, list_half first, std::uint64_t* counts) {
  return read_long_list(text, available, first, counts);
}

}  // namespace

__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_usual_list_avx512(const char* text,
                                                                   const char* end,
                                                                   std::uint64_t* counts) {
  const auto available = static_cast<std::size_t>(end - text);
  const list_half first = classified(text);
  // A first half of digits and slashes alone holds no end of the list.
  if (available >= HALF && (first.digits | first.slashes) == ~std::uint64_t{0}) {
    return read_long_list_apart(text, available, first, counts);
  }
  return read_short_list<3>(text, available, first, counts) ||
         read_short_list_of_four(text, available, first, counts);
}

// Each tier alone reads only lists of its own window: the first and the
// second find no stop within their 64 bytes in a longer list, and the long
// one wants its first 64 bytes to be all digits and slashes.
__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_within_64_avx512(const char* text,
                                                                       const char* end,
                                                                       std::uint64_t* counts) {
  return read_short_list<3>(text, static_cast<std::size_t>(end - text), classified(text), counts);
}

__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_of_four_within_64_avx512(
    const char* text, const char* end, std::uint64_t* counts) {
  return read_short_list_of_four(text, static_cast<std::size_t>(end - text), classified(text),
                                 counts);
}

__attribute__((RPCSIGHT_AVX512_TARGET)) bool add_list_past_64_avx512(const char* text,
                                                                     const char* end,
                                                                     std::uint64_t* counts) {
  return read_long_list_apart(text, static_cast<std::size_t>(end - text), classified(text), counts);
}

}  // namespace rpcsight

#endif
