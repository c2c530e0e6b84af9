// The statistics store: everything gathered from the current log.
//
// One `log_stats` record lives for the whole run; the scanner empties it at
// every start-of-log marker, the section readers add to it and the reports
// only read it. All tables have fixed sizes so that memory does not depend
// on the length of the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stats/same_name.h"

namespace rpcsight {

inline constexpr std::size_t HOST_TEXT_SIZE = 64;
inline constexpr std::size_t PACKET_COUNTER_COUNT = 16;
inline constexpr std::size_t NAMED_COUNTER_SLOTS = 1024;
inline constexpr std::size_t NFS_PROC_COUNT = 18;

struct packet_counter {
  std::string_view name;
  std::uint64_t total = 0;
};

struct named_counter {
  std::string name;
  std::uint64_t total = 0;
  std::array<std::uint64_t, NFS_PROC_COUNT> proc_counts{};
};

struct log_stats;

// A table of named counters. Occupied slots always form the run [0, used),
// in the order their names first appeared since the last reset.
class counter_table {
 public:
  std::array<named_counter, NAMED_COUNTER_SLOTS> slots;
  std::size_t used = 0;

  bool empty() const { return used == 0; }

  // How many of the figures added to the table's counts were negative.
  // Without them a counter's counts can only grow, so that what several
  // entries changed together tells which counters each of them changed;
  // the export relies on that, and the report never asks.
  std::uint64_t negative_figures() const { return negative_figures_; }
  void note_negative_figure() { ++negative_figures_; }

 private:
  friend named_counter* find_or_add_counter(counter_table& table, std::string_view name);
  friend named_counter* find_expected_counter(counter_table& table, std::string_view line);
  friend void reset_stats(log_stats& stats);
  [[gnu::noinline]] named_counter* find_or_add_from_start(std::string_view name);

  // The slot after the previous match: entries name their counters in the
  // same order every time, so this is almost always the one asked for next
  // (or, past the last slot, the first).
  std::size_t next_hint_ = 0;
  std::uint64_t negative_figures_ = 0;
};

struct log_stats {
  std::int32_t entry_count = 0;
  std::uint64_t network_packets = 0;
  std::uint64_t host_packets = 0;
  std::uint64_t dropped_packets = 0;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  // NUL-terminated; empty until the log names its hosts.
  std::array<char, HOST_TEXT_SIZE> packets_from{};
  std::array<char, HOST_TEXT_SIZE> packets_to{};
  std::array<packet_counter, PACKET_COUNTER_COUNT> packet_counters = {{
      {"NFS3 Read"},
      {"NFS3 Write"},
      {"NFS Read"},
      {"NFS Write"},
      {"NFS Mount"},
      {"Port Mapper"},
      {"RPC Authorization"},
      {"Other RPC Packets"},
      {"TCP Packets"},
      {"UDP Packets"},
      {"ICMP Packets"},
      {"Routing Control"},
      {"Address Resolution"},
      {"Reverse Addr Resol"},
      {"Ethernet Broadcast"},
      {"Other Packets"},
  }};
  counter_table nfs_counters;
  counter_table file_counters;
};

inline constexpr std::size_t NFS_READ_CATEGORY = 2;
inline constexpr std::size_t NFS_WRITE_CATEGORY = 3;

// Empties the statistics of the current log. The host texts and the
// category names stay as they are.
void reset_stats(log_stats& stats);

// The slot holding `name`, storing a copy of it in the first empty slot when
// it is new; nullptr when the table is full and the name is not in it.
inline named_counter* find_or_add_counter(counter_table& table, std::string_view name) {
  // Names within a table are distinct, so a match at the hinted slot is the
  // only match and the walk from slot 0 can be skipped.
  const std::size_t hint = table.next_hint_;
  if (hint < table.used && same_name(table.slots[hint].name, name)) {
    table.next_hint_ = hint + 1;
    return &table.slots[hint];
  }
  return table.find_or_add_from_start(name);
}

// The counter expected next, when `line` starts with its name followed by
// a colon; otherwise nullptr, and the table is left as it was. That is the
// one find_or_add_counter tries first, or once past the last slot the
// first. A counter line found so has its colon where the name ends, since
// no name holds one, and needs no search for it.
inline named_counter* find_expected_counter(counter_table& table, std::string_view line) {
  // Past the last slot the next section starts again from the first.
  const std::size_t hint = table.next_hint_ < table.used ? table.next_hint_ : 0;
  if (hint >= table.used) return nullptr;
  named_counter& slot = table.slots[hint];
  if (!starts_with_name_and_colon(line, slot.name)) return nullptr;
  table.next_hint_ = hint + 1;
  return &slot;
}

// The index of the packet category called exactly `name`, or -1. Sections
// list the categories in table order, so the caller may name the one it
// expects, which is tried first.
int find_packet_category(const log_stats& stats, std::string_view name, int expected = 0);

// Stores the rest of a host line. Text that does not fit the buffer keeps
// its first HOST_TEXT_SIZE - 2 bytes and its line feed, so that the header
// block keeps its lines.
void set_host_text(std::array<char, HOST_TEXT_SIZE>& host, std::string_view text);

// Records an entry date: the first since the last reset starts the log's
// time span, every one ends it.
void record_entry_time(log_stats& stats, std::string_view text);

}  // namespace rpcsight
