// The figures of a stretch taken as differences of the store, the slots
// a table shows, and the shares (figures.h).
#include "export/model/figures.h"

#include <algorithm>

#include "stats/shares.h"

namespace rpcsight {

namespace {

// Signed overflow is undefined, so entry counts are subtracted as unsigned and the result cast
// back: from 2147483647 to -2147483648 is a gain of 1.
std::uint32_t wrapping(std::int32_t a) { return static_cast<std::uint32_t>(a); }

counter_counts counts_of(const named_counter& counter) {
  return {counter.total, counter.proc_counts};
}

}  // namespace

// Both vectors grow together, so that one slot indexes either. The slot must lie at or past the
// present end, since a resize to a lower one would cut off the slots after it.
void named_figures::grow(std::size_t slot) {
  counts_.resize(slot + 1);
  named_.resize(slot + 1);
}

void named_figures::clear() {
  counts_.clear();
  named_.clear();
}

void figures::clear() {
  entries = 0;
  covered_seconds = 0;
  network_packets = host_packets = dropped_packets = 0;
  categories.fill(0);
  nfs_counters.clear();
  file_counters.clear();
}

bool figures::empty() const {
  if (entries != 0 || covered_seconds != 0 || network_packets != 0 || host_packets != 0 ||
      dropped_packets != 0) {
    return false;
  }
  for (std::uint64_t total : categories) {
    if (total != 0) return false;
  }
  return nfs_counters.empty() && file_counters.empty();
}

// The totals since the log's start, copied whole rather than as differences. covered_seconds stays
// at the 0 that clear gives it.
void figures_of_stats(const log_stats& stats, figures& out) {
  out.clear();
  out.entries = stats.entry_count;
  out.network_packets = stats.network_packets;
  out.host_packets = stats.host_packets;
  out.dropped_packets = stats.dropped_packets;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    out.categories[i] = stats.packet_counters[i].total;
  }
  for (std::size_t i = 0; i < stats.nfs_counters.used; ++i) {
    out.nfs_counters.add(i, counts_of(stats.nfs_counters.slots[i]));
  }
  for (std::size_t i = 0; i < stats.file_counters.used; ++i) {
    out.file_counters.add(i, counts_of(stats.file_counters.slots[i]));
  }
}

// Adds what the statistics gained since the last call to up to two places, either of which may be
// null. Entries and packets are added at once; the counters' gains wait in the snapshot until a
// flush. The places are kept by pointer, so they must outlive the next flush or clear.
void stats_snapshot::take(const log_stats& stats, figures* into, figures* also, bool sections_read,
                          std::optional<std::uint64_t> bytes_read) {
  // A total that falls wraps, and still adds up: from 5 to 3 the part is 2^64 - 2, which lowers
  // the place's sum by 2.
  const auto gained = [](std::uint64_t now, std::uint64_t& then) {
    const std::uint64_t part = now - then;
    then = now;
    return part;
  };
  const std::int32_t entries =
      static_cast<std::int32_t>(wrapping(stats.entry_count) - wrapping(entries_));
  entries_ = stats.entry_count;
  const std::uint64_t network = gained(stats.network_packets, network_);
  const std::uint64_t host = gained(stats.host_packets, host_);
  const std::uint64_t dropped = gained(stats.dropped_packets, dropped_);
  std::array<std::uint64_t, PACKET_COUNTER_COUNT> categories;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    categories[i] = gained(stats.packet_counters[i].total, categories_[i]);
  }
  for (figures* f : {into, also}) {
    if (f == nullptr) continue;
    f->entries = wrapping_sum(f->entries, entries);
    f->network_packets += network;
    f->host_packets += host;
    f->dropped_packets += dropped;
    for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) f->categories[i] += categories[i];
  }
  // Nothing read since the last event: the counts waiting may go on
  // waiting, whatever the place.
  if (!sections_read) return;
  const bool lowered = stats.nfs_counters.negative_figures() != nfs_.negative_figures ||
                       stats.file_counters.negative_figures() != file_.negative_figures;
  // With no byte position each event is flushed by itself. A position below that of the last flush
  // wraps to a large distance and flushes too.
  const bool alone = lowered || !bytes_read || *bytes_read - bytes_at_flush_ >= STRETCH_BYTES;
  if (alone || into != into_ || also != also_) {
    // This must come before the new places are set and before take_table overwrites the counts
    // seen. If a counter stood at 10 for place A and is now 15 for place B, A is given the 10 here
    // and B's 5 waits.
    flush();
    into_ = into;
    also_ = also;
  }
  take_table(stats.nfs_counters, nfs_, into ? &into->nfs_counters : nullptr,
             also ? &also->nfs_counters : nullptr);
  take_table(stats.file_counters, file_, into ? &into->file_counters : nullptr,
             also ? &also->file_counters : nullptr);
  // Set only after the flush above, which thereby records the position of the event before this
  // one, the last whose counts it wrote.
  bytes_at_event_ = bytes_read.value_or(0);
  if (alone) flush();
}

// A slot must stand for the same counter from one call to the next until clear, as counts are
// compared by slot alone.
void stats_snapshot::take_table(const counter_table& table, table_snapshot& snapshot,
                                named_figures* into, named_figures* also) {
  std::vector<counter_counts>& seen = snapshot.seen;
  const std::size_t known = seen.size();
  // A copy is all an event costs: the compiler does it in vectors.
  for (std::size_t slot = 0; slot < known; ++slot) {
    seen[slot].total = table.slots[slot].total;
    seen[slot].proc_counts = table.slots[slot].proc_counts;
  }
  // A new counter's counts are all gained since the last flush.
  for (std::size_t slot = known; slot < table.used; ++slot) {
    seen.push_back(counts_of(table.slots[slot]));
    snapshot.flushed.emplace_back();
    // Named now rather than at the flush, which skips a counter whose counts are all 0.
    if (into != nullptr) into->name(slot);
    if (also != nullptr) also->name(slot);
  }
  snapshot.negative_figures = table.negative_figures();
}

void stats_snapshot::flush() {
  bytes_at_flush_ = bytes_at_event_;
  flush_table(nfs_, into_ ? &into_->nfs_counters : nullptr, also_ ? &also_->nfs_counters : nullptr);
  flush_table(file_, into_ ? &into_->file_counters : nullptr,
              also_ ? &also_->file_counters : nullptr);
}

// The counts at the last event, less those at the last flush, naming the
// counters they changed: where no place keeps them, they are dropped.
void stats_snapshot::flush_table(table_snapshot& snapshot, named_figures* into,
                                 named_figures* also) {
  counter_counts part;
  for (std::size_t slot = 0; slot < snapshot.seen.size(); ++slot) {
    const counter_counts& now = snapshot.seen[slot];
    counter_counts& then = snapshot.flushed[slot];
    part.total = now.total - then.total;
    // The differences are joined by OR because in a sum a rise in one procedure could cancel a
    // fall in another.
    std::uint64_t differ = part.total;
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      part.proc_counts[k] = now.proc_counts[k] - then.proc_counts[k];
      differ |= part.proc_counts[k];
    }
    if (differ == 0) continue;
    // Moved on even when both places are null, or the dropped counts would turn up in the next
    // place.
    then = now;
    if (into != nullptr) into->add(slot, part);
    if (also != nullptr) also->add(slot, part);
  }
}

// Counts still waiting are discarded, not flushed. The next take then sees every total as gained
// from 0.
void stats_snapshot::clear(std::optional<std::uint64_t> bytes_read) {
  entries_ = 0;
  network_ = host_ = dropped_ = 0;
  categories_.fill(0);
  for (table_snapshot* table : {&nfs_, &file_}) {
    table->seen.clear();
    table->flushed.clear();
    table->negative_figures = 0;
  }
  into_ = also_ = nullptr;
  bytes_at_event_ = bytes_at_flush_ = bytes_read.value_or(0);
}

// Returns how many slots qualified before the limit cut them: with 5 named and a limit of 2, slots
// holds 2 and the result is 5. Without a limit they stay in slot order.
std::size_t select_slots(const named_figures& table, std::optional<std::size_t> limit,
                         std::vector<std::size_t>& slots,
                         const std::function<bool(std::size_t)>& keep) {
  slots.clear();
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table.named(slot) && (!keep || keep(slot))) slots.push_back(slot);
  }
  const std::size_t named = slots.size();
  if (limit) {
    // Compared as signed, so that a total wrapped to -1 sorts last instead of first.
    const auto count = [&](std::size_t slot) {
      return static_cast<std::int64_t>(table[slot].total);
    };
    // Stable, so that of equal counts the first named comes first.
    std::stable_sort(slots.begin(), slots.end(),
                     [&](std::size_t a, std::size_t b) { return count(a) > count(b); });
    // Only ever shortens: a resize to a larger limit would pad the list with slot 0.
    if (named > *limit) slots.resize(*limit);
  }
  return named;
}

float category_share(const figures& f, std::uint64_t count) {
  return packet_share(count, f.network_packets, f.host_packets);
}

float counter_share(const figures& f, std::uint64_t count) {
  return named_share(
      count, nfs_call_total(f.categories[NFS_READ_CATEGORY], f.categories[NFS_WRITE_CATEGORY]));
}

}  // namespace rpcsight

namespace rpcsight {

namespace {

// Sums a prefix of the array, so the RPC and NFS totals both depend on the order of the
// categories.
std::uint64_t categories_total(const figures& f, std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += f.categories[i];
  return total;
}

}  // namespace

std::uint64_t rpc_packets(const figures& f) { return categories_total(f, RPC_CATEGORIES); }

std::uint64_t nfs_packets(const figures& f) { return categories_total(f, NFS_CATEGORIES); }

// The count goes through a signed type so that a wrapped one gives a negative rate: 2^64 - 10 over
// 5 seconds is -2. There is no rate for a stretch of zero or negative length.
std::optional<double> rate_of(std::uint64_t count, std::int64_t covered_seconds) {
  if (covered_seconds <= 0) return std::nullopt;
  return static_cast<double>(static_cast<std::int64_t>(count)) /
         static_cast<double>(covered_seconds);
}

}  // namespace rpcsight
