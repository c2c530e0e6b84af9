// The statistics store's operations: the reset, the find-or-add of named
// counters, the category lookup and the host texts (log_stats.h).
#include "stats/log_stats.h"

#include <cstring>

namespace rpcsight {

void reset_stats(log_stats& stats) {
  stats.entry_count = 0;
  stats.network_packets = 0;
  stats.host_packets = 0;
  stats.dropped_packets = 0;
  stats.start_time.reset();
  stats.end_time.reset();
  for (packet_counter& category : stats.packet_counters) category.total = 0;
  for (counter_table* table : {&stats.nfs_counters, &stats.file_counters}) {
    for (std::size_t i = 0; i < table->used; ++i) {
      named_counter& slot = table->slots[i];
      // clear() keeps the allocation, so a log that names the same
      // counters again costs no new memory.
      slot.name.clear();
      slot.total = 0;
      slot.proc_counts.fill(0);
    }
    table->used = 0;
    table->next_hint_ = 0;
    table->negative_figures_ = 0;
  }
}

named_counter* counter_table::find_or_add_from_start(std::string_view name) {
  for (std::size_t i = 0; i < used; ++i) {
    if (same_name(slots[i].name, name)) {
      next_hint_ = i + 1;
      return &slots[i];
    }
  }
  if (used == NAMED_COUNTER_SLOTS) return nullptr;
  named_counter& slot = slots[used++];
  slot.name.assign(name);
  next_hint_ = used;
  return &slot;
}

int find_packet_category(const log_stats& stats, std::string_view name, int expected) {
  // The names are distinct, so a match at the expected index is the first.
  if (expected >= 0 && expected < static_cast<int>(PACKET_COUNTER_COUNT) &&
      same_name(name, stats.packet_counters[static_cast<std::size_t>(expected)].name)) {
    return expected;
  }
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    if (same_name(name, stats.packet_counters[i].name)) return static_cast<int>(i);
  }
  return -1;
}

void set_host_text(std::array<char, HOST_TEXT_SIZE>& host, std::string_view text) {
  std::size_t n = text.size();
  if (n < HOST_TEXT_SIZE) {
    std::memcpy(host.data(), text.data(), n);
  } else if (text.back() == '\n') {
    n = HOST_TEXT_SIZE - 2;
    std::memcpy(host.data(), text.data(), n);
    host[n++] = '\n';
  } else {
    n = HOST_TEXT_SIZE - 1;
    std::memcpy(host.data(), text.data(), n);
  }
  host[n] = '\0';
}

void record_entry_time(log_stats& stats, std::string_view text) {
  if (!stats.start_time) {
    stats.start_time.emplace(text);
    stats.end_time.emplace(text);
  } else {
    // assign() reuses the stored text's allocation: one date per entry.
    stats.end_time->assign(text);
  }
}

}  // namespace rpcsight
