// The figures the export writes for a stretch of a log: one bucket of it,
// or a whole report. They are what the entries of the stretch added to the
// statistics, taken as the differences of the statistics between the
// scanner's events, so the reading is exactly the report's: the same
// scanner and section readers, and nothing read twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "stats/log_stats.h"

namespace rpcsight {

struct counter_counts {
  std::uint64_t total = 0;
  std::array<std::uint64_t, NFS_PROC_COUNT> proc_counts{};

  bool operator==(const counter_counts&) const = default;
};

// One table's part of a stretch, by slot of the store's table, whose names
// the slots have. A counter is among the figures when the stretch named it:
// changed its counts, or took a slot for it.
class named_figures {
 public:
  std::size_t size() const { return counts_.size(); }
  bool named(std::size_t slot) const { return named_[slot] != 0; }
  const counter_counts& operator[](std::size_t slot) const { return counts_[slot]; }
  // The counts of any slot: nothing where the stretch did not name it.
  counter_counts counts_of(std::size_t slot) const {
    return slot < counts_.size() && named_[slot] != 0 ? counts_[slot] : counter_counts{};
  }
  std::uint64_t total_of(std::size_t slot) const {
    return slot < counts_.size() && named_[slot] != 0 ? counts_[slot].total : 0;
  }

  void add(std::size_t slot, const counter_counts& part) {
    name(slot);
    counter_counts& sum = counts_[slot];
    sum.total += part.total;
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) sum.proc_counts[k] += part.proc_counts[k];
  }
  void name(std::size_t slot) {
    if (slot >= named_.size()) grow(slot);
    named_[slot] = 1;
  }
  // Keeps the memory for the next stretch.
  void clear();
  bool empty() const { return counts_.empty(); }

 private:
  void grow(std::size_t slot);

  std::vector<counter_counts> counts_;
  std::vector<std::uint8_t> named_;
};

// Entry counts add up as the store's 32-bit count wraps.
inline std::int32_t wrapping_sum(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Sums wrap as the store's counts do, so that the parts of a report always
// add up to it exactly.
struct figures {
  std::int32_t entries = 0;
  // The seconds the stretch's entries cover (covered.h).
  std::int64_t covered_seconds = 0;
  std::uint64_t network_packets = 0;
  std::uint64_t host_packets = 0;
  std::uint64_t dropped_packets = 0;
  std::array<std::uint64_t, PACKET_COUNTER_COUNT> categories{};
  named_figures nfs_counters;
  named_figures file_counters;

  void clear();
  // Whether the stretch added nothing and named no counter.
  bool empty() const;
};

// The whole of the store's statistics as figures.
void figures_of_stats(const log_stats& stats, figures& out);

// The store's counts as they were at the last event, to take the next
// stretch's figures from.
//
// The named counters' counts are only added up where their place changes:
// until then the stretch of events since the last change waits in the
// store itself, and a copy of the tables at every event keeps where it
// ended. A stretch names a counter when it changed its counts, and names
// the very counters its events did one by one as long as counts only grow
// and cannot wrap. So the events whose sections lowered a count, by a
// negative figure, are given on their own, as are those past
// STRETCH_BYTES of log into a stretch: its counts cannot wrap before.
class stats_snapshot {
 public:
  // Adds what the store gained since the last event to `into` and, when
  // not null, to `also`; the named counters' counts get there by the next
  // flush() at the latest. A counter new since the last event is named
  // even if its counts are 0. Without `sections_read` only the entry count
  // can have changed, and the tables are not looked at. `bytes_read` is
  // how far into the log the reading has come: without it, every event's
  // figures are given on their own.
  void take(const log_stats& stats, figures* into, figures* also, bool sections_read,
            std::optional<std::uint64_t> bytes_read);
  // Gives the named counters' counts taken so far to the figures they
  // belong to: before those are read, closed or emptied.
  void flush();
  // The store was emptied, `bytes_read` into the log.
  void clear(std::optional<std::uint64_t> bytes_read);

  // A line adds less than 2^31 to a count and takes two bytes at least, so
  // the lines of this many bytes, and of the reader's buffer read ahead at
  // the stretch's start, add up to less than 2^63.
  static constexpr std::uint64_t STRETCH_BYTES = std::uint64_t{1} << 32;

 private:
  struct table_snapshot {
    // The counts at the last event, and at the last flush: the counts in
    // between belong to into_ and also_.
    std::vector<counter_counts> seen, flushed;
    // The table's count of negative figures at the last event.
    std::uint64_t negative_figures = 0;
  };
  void take_table(const counter_table& table, table_snapshot& snapshot, named_figures* into,
                  named_figures* also);
  static void flush_table(table_snapshot& snapshot, named_figures* into, named_figures* also);

  std::int32_t entries_ = 0;
  std::uint64_t network_ = 0, host_ = 0, dropped_ = 0;
  std::array<std::uint64_t, PACKET_COUNTER_COUNT> categories_{};
  table_snapshot nfs_, file_;
  // Where the counts not yet flushed belong.
  figures* into_ = nullptr;
  figures* also_ = nullptr;
  // The bytes read at the last event and at the last flush.
  std::uint64_t bytes_at_event_ = 0;
  std::uint64_t bytes_at_flush_ = 0;
};

// The slots of `table` to show, into `slots`: all that it names, in slot
// order, which is the order their names first appeared; or with a `limit`
// the `limit` with the highest counts, highest first, compared signed as
// the report prints them, the first named first among equal counts.
// Returns how many slots the table names, so that the caller knows how
// many were left out. With `keep`, only the slots it keeps are named for
// this, and the limit is of them.
std::size_t select_slots(const named_figures& table, std::optional<std::size_t> limit,
                         std::vector<std::size_t>& slots,
                         const std::function<bool(std::size_t)>& keep = {});

// The share the report shows for a count, in per cent, not rounded:
// categories of the packets to the host, named counters of the "NFS Read"
// and "NFS Write" categories together.
float category_share(const figures& f, std::uint64_t count);
float counter_share(const figures& f, std::uint64_t count);

// The two groups of categories the report sets apart: the RPC traffic,
// the first eight ("NFS3 Read" to "Other RPC Packets"), and within it the
// NFS traffic, the first five ("NFS3 Read" to "NFS Mount"). Their totals
// add up as the counts do, wrapping; their shares are category_share()'s.
inline constexpr std::size_t RPC_CATEGORIES = 8;
inline constexpr std::size_t NFS_CATEGORIES = 5;
std::uint64_t rpc_packets(const figures& f);
std::uint64_t nfs_packets(const figures& f);

// A count's rate per second over `covered_seconds`, the count read signed
// as the report prints it; nothing where the seconds are 0 or fewer.
std::optional<double> rate_of(std::uint64_t count, std::int64_t covered_seconds);

}  // namespace rpcsight
