// The test that a per-procedure list has the usual form, on the bit masks
// of its digits and slashes, shared by the AVX2 and the AVX-512 readings of
// lists: one test, so that a list of the usual form takes no branch.
#pragma once

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_VECTOR_BUILDS)

#include <bit>
#include <cstddef>
#include <cstdint>

#include "stats/log_stats.h"

namespace rpcsight {

template <typename Mask>
[[gnu::always_inline]] inline int bit_count(Mask mask) {
  if constexpr (sizeof(Mask) <= 8) {
    return std::popcount(mask);
  } else {
    return std::popcount(static_cast<std::uint64_t>(mask)) +
           std::popcount(static_cast<std::uint64_t>(mask >> 64));
  }
}

// Whether the bytes of a window, of which the first `available` are the
// text's, hold the usual list: exactly NFS_PROC_COUNT values of one to
// DIGITS digits between slashes, up to the first byte that is neither (or
// the end of the text), within the window; and the ends of its values, bit
// i for byte i. The bytes of the window that were not looked at must be 0
// in both masks, which makes them stops. (A value of no digits adds 0 too,
// but strtol might read on past the slash after it.)
template <typename Mask>
struct list_form {
  bool usual;
  Mask ends;  // through the first stop
};

template <unsigned DIGITS, typename Mask>
__attribute__((RPCSIGHT_MASKS_TARGET, always_inline)) inline list_form<Mask> form_of_list(
    Mask digits, Mask slashes, std::size_t available) {
  static_assert(DIGITS == 3 || DIGITS == 4);
  constexpr unsigned BITS = 8 * sizeof(Mask);
  const Mask past_text = (~Mask{0} << (available & (BITS - 1))) & (Mask{0} - (available < BITS));
  const Mask stops = ~(digits | slashes) | past_text;
  // The slashes before the first stop, and the stop: the end of each value.
  const Mask through_stop = stops ^ (stops - 1);
  const Mask ends = ~digits & through_stop;
  // Each end follows a digit, and no run of digits before the stop is
  // longer than DIGITS.
  const Mask runs2 = digits & digits << 1;
  Mask too_long = runs2 & runs2 << 2;
  if constexpr (DIGITS == 4) too_long &= digits << 4;
  const Mask wrong = (ends & ~(digits << 1)) | (too_long & through_stop);
  const bool usual =
      (wrong == 0) & (stops != 0) & (bit_count(ends) == static_cast<int>(NFS_PROC_COUNT));
  return {usual, ends};
}

// The same for a list that runs past the first 64 bytes of its window:
// those must all be digits and slashes of the text, so that each of them
// that is no digit ends a value, and the list must end within the bytes
// after them, of which `more_digits` and `more_slashes` are the masks. The
// ends are those of the bytes after the first 64.
template <typename Mask>
__attribute__((RPCSIGHT_MASKS_TARGET, always_inline)) inline list_form<Mask> form_of_long_list(
    std::uint64_t digits, std::uint64_t slashes, Mask more_digits, Mask more_slashes,
    std::size_t available) {
  constexpr unsigned BITS = 8 * sizeof(Mask);
  const bool first_full = (available >= 64) & ((digits | slashes) == ~std::uint64_t{0});
  const std::size_t rest = available >= 64 ? available - 64 : 0;
  const Mask past_text = (~Mask{0} << (rest & (BITS - 1))) & (Mask{0} - (rest < BITS));
  const Mask stops = ~(more_digits | more_slashes) | past_text;
  const Mask through_stop = stops ^ (stops - 1);
  const Mask ends = ~more_digits & through_stop;
  // Bit i of the bytes after the first 64 for the byte k before it.
  const auto back = [&](unsigned k) {
    return static_cast<Mask>(more_digits << k | static_cast<Mask>(digits >> (64 - k)));
  };
  const std::uint64_t first_runs = digits & digits << 1 & digits << 2 & digits << 3 & digits << 4;
  const Mask runs = more_digits & back(1) & back(2) & back(3) & back(4);
  const bool right = (((~digits & ~(digits << 1)) | first_runs) == 0) &
                     (((ends & ~back(1)) | (runs & through_stop)) == 0);
  const bool usual = first_full & right & (stops != 0) &
                     (std::popcount(~digits) + bit_count(ends) == static_cast<int>(NFS_PROC_COUNT));
  return {usual, ends};
}

}  // namespace rpcsight

#endif
