#include "stats/log_stats.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rpcsight {

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

std::uint32_t load4(const char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Whether two names of the same length are the same bytes. Names are short,
// and this runs for every counter line, where a call to memcmp would cost
// more than the comparison.
[[gnu::always_inline]] inline bool same_name(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    auto same16 = [](const char* x, const char* y) {
      return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)))) ==
             0xFFFF;
    };
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      if (!same16(a + i, b + i)) return false;
    }
    return same16(a + n - 16, b + n - 16);
  }
#endif
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_name(a.data(), b.data(), a.size());
}

}  // namespace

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
    table->next_hint = 0;
  }
}

named_counter* find_or_add_counter(counter_table& table, std::string_view name) {
  // Names within a table are distinct, so a match at the hinted slot is the
  // only match and the walk from slot 0 can be skipped.
  if (table.next_hint < table.used && same_name(table.slots[table.next_hint].name, name)) {
    return &table.slots[table.next_hint++];
  }
  for (std::size_t i = 0; i < table.used; ++i) {
    if (same_name(table.slots[i].name, name)) {
      table.next_hint = i + 1;
      return &table.slots[i];
    }
  }
  if (table.used == NAMED_COUNTER_SLOTS) return nullptr;
  named_counter& slot = table.slots[table.used++];
  slot.name.assign(name);
  table.next_hint = table.used;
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
