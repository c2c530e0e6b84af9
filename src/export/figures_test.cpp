#include "export/figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rpcsight {
namespace {

counter_counts total_of(std::uint64_t total) {
  counter_counts counts;
  counts.total = total;
  return counts;
}

TEST(SelectSlots, KeepsTheHighestCountsInSlotOrder) {
  // Slot 3 is never named; slot 5 is named with a count of 0.
  named_figures table;
  const std::uint64_t totals[] = {5, 9, static_cast<std::uint64_t>(-2), 0, 9, 0, 7};
  for (std::size_t slot = 0; slot < 7; ++slot) {
    if (slot != 3) table.add(slot, total_of(totals[slot]));
  }
  struct row {
    std::optional<std::size_t> limit;
    std::vector<std::size_t> slots;
  };
  const row rows[] = {
      {std::nullopt, {0, 1, 2, 4, 5, 6}},
      {6, {0, 1, 2, 4, 5, 6}},
      {10, {0, 1, 2, 4, 5, 6}},
      {3, {1, 4, 6}},
      // A tie goes to the slot named first.
      {1, {1}},
      // A count past 2^63 is negative, and lowest.
      {5, {0, 1, 4, 5, 6}},
      {0, {}},
  };
  std::vector<std::size_t> slots = {42};
  for (const row& r : rows) {
    SCOPED_TRACE(r.limit ? std::to_string(*r.limit) : "no limit");
    EXPECT_EQ(select_slots(table, r.limit, slots), 6u);
    EXPECT_EQ(slots, r.slots);
  }
  EXPECT_EQ(select_slots(named_figures{}, 3, slots), 0u);
  EXPECT_TRUE(slots.empty());
}

}  // namespace
}  // namespace rpcsight
