// The tables of the AVX2 reading of lists, worked out when the program is
// built: where the values of a list of the usual form can lie among the
// groups of pairs of its bytes, and the shuffles that pack a group's values
// to the front and put them in their places among the eighteen counts.
#pragma once

#include <array>
#include <cstdint>

#include "stats/log_stats.h"

namespace rpcsight::avx2_lists {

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

// For each place of a group of packed values in the run of a list's
// values, from PLACES_BEFORE places before to PLACES_AFTER after the first
// of four counts: the shuffle that takes those of the four that the group
// holds, from either half of a vector that holds the group in both, each as
// 64 bits. Past the list's end a group may start far beyond the counts it is
// asked for; its row is then all zeros.
constexpr int PLACES_BEFORE = 24;
constexpr int PLACES_AFTER = 12;
struct placing_table {
  alignas(32) std::array<std::array<std::uint8_t, 32>, PLACES_BEFORE + PLACES_AFTER + 1> order{};

  constexpr placing_table() {
    for (int first = -PLACES_BEFORE; first <= PLACES_AFTER; ++first) {
      const int row = first + PLACES_BEFORE;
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

// Where the values of a list of the usual form can lie. Value v ends at its
// first byte that is no digit, at least 2v + 1 and at most (DIGITS + 1) v +
// DIGITS bytes into the list, so in pair v at the earliest and pair
// ((DIGITS + 1) v + DIGITS) / 2 at the latest. Group g is pairs 8g to 8g + 7.
constexpr bool group_may_hold(unsigned digits, unsigned group, unsigned value) {
  return value < NFS_PROC_COUNT && value <= 8 * group + 7 &&
         ((digits + 1) * value + digits) / 2 >= 8 * group;
}

constexpr bool group_may_hold_four(unsigned digits, unsigned group, unsigned first) {
  for (unsigned v = first; v < first + 4; ++v) {
    if (group_may_hold(digits, group, v)) return true;
  }
  return false;
}

// The values that come before group g in every list of the usual form.
constexpr unsigned fewest_before(unsigned digits, unsigned group) {
  unsigned n = 0;
  while (n < NFS_PROC_COUNT && ((digits + 1) * n + digits) / 2 < 8 * group) ++n;
  return n;
}

constexpr bool group_may_hold_any(unsigned digits, unsigned group) {
  for (unsigned v = 0; v < NFS_PROC_COUNT; ++v) {
    if (group_may_hold(digits, group, v)) return true;
  }
  return false;
}

// The groups that can hold a value, in a window of `blocks` blocks.
constexpr unsigned groups_read(unsigned digits, unsigned blocks) {
  unsigned n = 0;
  while (n < 2 * blocks && group_may_hold_any(digits, n)) ++n;
  return n;
}

// The eight bits of group g among the 32 of pairs_with_ends, and those of
// the groups before it there.
constexpr unsigned GROUP_SHIFT[4] = {0, 16, 8, 24};
constexpr std::uint32_t GROUPS_BEFORE[4] = {0, 0xFF, 0x00FF00FF, 0x00FFFFFF};

}  // namespace rpcsight::avx2_lists
