// The figures: the slots a table shows under --top, and a stretch long
// enough for a count to wrap.
#include "export/model/figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rpcsight {
namespace {

counter_counts total_of(std::uint64_t total) {
  counter_counts counts;
  counts.total = total;
  return counts;
}

TEST(SelectSlots, KeepsTheHighestCountsHighestFirst) {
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
      // Without a limit, in the order the names first appeared.
      {std::nullopt, {0, 1, 2, 4, 5, 6}},
      // With one, ranked even where none is left out; a tie goes to the
      // slot named first, and a count past 2^63 is negative, and lowest.
      {6, {1, 4, 6, 0, 5, 2}},
      {10, {1, 4, 6, 0, 5, 2}},
      {3, {1, 4, 6}},
      {1, {1}},
      {5, {1, 4, 6, 0, 5}},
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

// Counts that only grow name the same counters over a stretch of events as
// event by event, until they wrap: a count back where it was after 2^64
// more. That takes more than 2^32 lines, so a stretch ends within as many
// bytes, and where the reading's bytes are not known, at every event.
TEST(StatsSnapshot, AStretchLongEnoughForACountToWrapIsNotAddedUpAsOne) {
  struct row {
    const char* what;
    std::optional<std::uint64_t> bytes_at_end;
    bool named;
  };
  const std::uint64_t start = 100;  // the stretch's first event
  const row rows[] = {
      {"short", start + 1000, false},
      {"just short of the bound", start + stats_snapshot::STRETCH_BYTES - 1, false},
      {"at the bound", start + stats_snapshot::STRETCH_BYTES, true},
      {"bytes not known", std::nullopt, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto stats = std::make_unique<log_stats>();
    named_counter* counter = find_or_add_counter(stats->nfs_counters, "/a");
    counter->total = 1;
    stats_snapshot snapshot;
    snapshot.clear(0);
    figures before, stretch;
    snapshot.take(*stats, &before, nullptr, true,
                  r.bytes_at_end ? std::optional(start) : std::nullopt);
    counter->total = 8;
    snapshot.take(*stats, &stretch, nullptr, true,
                  r.bytes_at_end ? std::optional(start + 500) : std::nullopt);
    // Back at 1 by 2^64 - 7 more, read without a negative figure.
    counter->total = 1;
    snapshot.take(*stats, &stretch, nullptr, true, r.bytes_at_end);
    snapshot.flush();
    EXPECT_TRUE(before.nfs_counters.named(0));
    EXPECT_EQ(stretch.nfs_counters.size() > 0 && stretch.nfs_counters.named(0), r.named);
  }
}

}  // namespace
}  // namespace rpcsight
