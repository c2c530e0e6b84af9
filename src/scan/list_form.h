// The test that a per-procedure list has the usual form, on the bit masks
// of its digits and slashes, shared by the vector readings of lists: one
// test, so that the usual list takes no branch.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "stats/log_stats.h"

namespace rpcsight {

template <typename Mask>
[[gnu::always_inline]] inline int bit_count(Mask mask) {
  if constexpr (sizeof(Mask) == 8) {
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
__attribute__((target("bmi,popcnt"), always_inline)) inline list_form<Mask> form_of_list(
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

}  // namespace rpcsight
