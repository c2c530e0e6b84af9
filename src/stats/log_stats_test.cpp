// The statistics store: names in first-appearance order, a full table,
// the reset, the categories, the host texts and the entry times.
#include "stats/log_stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace rpcsight {
namespace {

TEST(FindOrAddCounter, KeepsNamesDistinctInFirstAppearanceOrder) {
  // The record goes on the heap because its two tables of 1024 slots hold 19 64-bit numbers a
  // slot, over 300 KB before the names.
  auto stats = std::make_unique<log_stats>();
  counter_table& table = stats->file_counters;
  named_counter* a = find_or_add_counter(table, "a");
  named_counter* b = find_or_add_counter(table, "b");
  // Names differing in case or spaces are other counters.
  named_counter* upper = find_or_add_counter(table, "A");
  named_counter* spaced = find_or_add_counter(table, " a");
  // An empty name is a counter like any other. Unused slots hold empty names too, but lookups
  // compare only slots below `used`, so this one is added.
  named_counter* empty = find_or_add_counter(table, "");
  EXPECT_EQ(table.used, 5u);
  EXPECT_EQ(a, &table.slots[0]);
  EXPECT_EQ(b, &table.slots[1]);
  EXPECT_EQ(upper, &table.slots[2]);
  EXPECT_EQ(spaced, &table.slots[3]);
  EXPECT_EQ(empty, &table.slots[4]);
  EXPECT_FALSE(table.empty());
  // Found again in any order, whatever slot was matched last.
  EXPECT_EQ(find_or_add_counter(table, "b"), b);
  // Finding "b" left the hint at slot 2, which holds "A", so this lookup misses it and walks from
  // slot 0. The next two miss their hints as well.
  EXPECT_EQ(find_or_add_counter(table, "a"), a);
  EXPECT_EQ(find_or_add_counter(table, ""), empty);
  EXPECT_EQ(find_or_add_counter(table, "b"), b);
  EXPECT_EQ(table.used, 5u);
  // The other table is separate.
  EXPECT_TRUE(stats->nfs_counters.empty());
}

TEST(FindOrAddCounter, AFullTableTakesNoNewName) {
  auto stats = std::make_unique<log_stats>();
  counter_table& table = stats->nfs_counters;
  for (std::size_t i = 0; i < NAMED_COUNTER_SLOTS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%zu", i);
    ASSERT_EQ(find_or_add_counter(table, name), &table.slots[i]);
  }
  // The walk comes before the check for a full table, so a new name gets nullptr while the names
  // already stored are still found below.
  EXPECT_EQ(find_or_add_counter(table, "n1024"), nullptr);
  EXPECT_EQ(find_or_add_counter(table, "n1023"), &table.slots[1023]);
  EXPECT_EQ(find_or_add_counter(table, "n0"), &table.slots[0]);
  EXPECT_EQ(table.used, NAMED_COUNTER_SLOTS);
}

// Only a line that starts with the expected name and a colon is taken; any
// other leaves the table so that the full lookup still finds its counter.
TEST(FindExpectedCounter, TakesOnlyTheExpectedNameFollowedByAColon) {
  auto stats = std::make_unique<log_stats>();
  counter_table& table = stats->file_counters;
  EXPECT_EQ(find_expected_counter(table, "a: 1\n"), nullptr);  // nothing expected yet
  named_counter* a = find_or_add_counter(table, "a");
  named_counter* ab = find_or_add_counter(table, "ab");
  find_or_add_counter(table, "a");  // "ab" is expected next
  // The expected slot holds "ab". In turn the lines name another counter, end before the colon, go
  // on with a letter, differ in case, have a space for the colon, and are too short.
  for (const char* line : {"a: 1\n", "ab", "abc: 1\n", "aB: 1\n", "ab 1\n", ""}) {
    EXPECT_EQ(find_expected_counter(table, line), nullptr) << line;
  }
  // This succeeds only because the six refusals left the hint at slot 1. The match moves it to 2,
  // which equals `used`.
  EXPECT_EQ(find_expected_counter(table, "ab:"), ab);
  // Past the last slot, as after a section, the first is expected again.
  EXPECT_EQ(find_expected_counter(table, "ab:"), nullptr);
  EXPECT_EQ(find_expected_counter(table, "a: 7\n"), a);
  // Only the byte right after the name must be a colon; what follows it is not looked at.
  EXPECT_EQ(find_expected_counter(table, "ab::(1)\n"), ab);
  EXPECT_EQ(table.used, 2u);
}

TEST(ResetStats, EmptiesEverythingButTheHostsAndCategoryNames) {
  auto stats = std::make_unique<log_stats>();
  stats->entry_count = 3;
  stats->network_packets = stats->host_packets = stats->dropped_packets = 9;
  record_entry_time(*stats, "Mon\n");
  set_host_text(stats->packets_from, "alpha\n");
  stats->packet_counters[5].total = 4;
  named_counter* old = find_or_add_counter(stats->nfs_counters, "old");
  old->total = 7;
  // Index 17 is the last procedure, so the reset has to clear the whole array.
  old->proc_counts[17] = 2;
  find_or_add_counter(stats->file_counters, "f");

  reset_stats(*stats);
  EXPECT_EQ(stats->entry_count, 0);
  EXPECT_EQ(stats->network_packets + stats->host_packets + stats->dropped_packets, 0u);
  EXPECT_FALSE(stats->start_time);
  EXPECT_FALSE(stats->end_time);
  EXPECT_STREQ(stats->packets_from.data(), "alpha\n");
  EXPECT_EQ(stats->packet_counters[5].total, 0u);
  EXPECT_EQ(stats->packet_counters[5].name, "Port Mapper");
  EXPECT_TRUE(stats->nfs_counters.empty());
  EXPECT_TRUE(stats->file_counters.empty());

  // A name of the last log starts afresh, in the new log's order.
  find_or_add_counter(stats->nfs_counters, "new");
  // "new" has taken slot 0, where "old" was in the last log, so "old" now comes second.
  named_counter* again = find_or_add_counter(stats->nfs_counters, "old");
  EXPECT_EQ(again, &stats->nfs_counters.slots[1]);
  EXPECT_EQ(again->total, 0u);
  EXPECT_EQ(again->proc_counts[17], 0u);
}

TEST(FindPacketCategory, MatchesNamesExactly) {
  auto stats = std::make_unique<log_stats>();
  EXPECT_EQ(find_packet_category(*stats, "NFS3 Read"), 0);
  EXPECT_EQ(find_packet_category(*stats, "NFS Write"), 3);
  EXPECT_EQ(find_packet_category(*stats, "Other Packets"), 15);
  EXPECT_EQ(find_packet_category(*stats, "nfs3 read"), -1);
  EXPECT_EQ(find_packet_category(*stats, "NFS3 Read "), -1);
  EXPECT_EQ(find_packet_category(*stats, "NFS3"), -1);
  EXPECT_EQ(find_packet_category(*stats, ""), -1);
  // The expected index is only a first guess.
  EXPECT_EQ(find_packet_category(*stats, "NFS Write", 3), 3);
  // Index 9 is "UDP Packets", so the guess fails and the scan from 0 finds 3.
  EXPECT_EQ(find_packet_category(*stats, "NFS Write", 9), 3);
  // 16 is one past the last category; the range check rejects it before the array is read.
  EXPECT_EQ(find_packet_category(*stats, "NFS Write", 16), 3);
  EXPECT_EQ(find_packet_category(*stats, "nfs write", 3), -1);
}

TEST(SetHostText, KeepsItsLinesWhenTheTextIsTooLong) {
  std::array<char, HOST_TEXT_SIZE> host{};
  // 62 letters, a line feed and the NUL fill the 64 bytes exactly.
  const std::string fits(62, 'a');
  set_host_text(host, fits + "\n");
  EXPECT_EQ(std::string(host.data()), fits + "\n");
  // At 64 bytes the text is one too long: 62 letters stay, the line feed moves to index 62 and the
  // NUL takes 63.
  set_host_text(host, std::string(63, 'b') + "\n");
  EXPECT_EQ(std::string(host.data()), std::string(62, 'b') + "\n");
  // With no line feed to keep, 63 bytes of text fit before the NUL.
  set_host_text(host, std::string(100, 'c'));
  EXPECT_EQ(std::string(host.data()), std::string(63, 'c'));
  set_host_text(host, "");
  EXPECT_EQ(std::string(host.data()), "");
}

TEST(RecordEntryTime, TheFirstDateStartsTheSpanAndTheLatestEndsIt) {
  auto stats = std::make_unique<log_stats>();
  record_entry_time(*stats, "one\n");
  EXPECT_EQ(*stats->start_time, "one\n");
  EXPECT_EQ(*stats->end_time, "one\n");
  // The middle date is overwritten by the next one and leaves no trace in the span.
  record_entry_time(*stats, "two\n");
  record_entry_time(*stats, "three\n");
  EXPECT_EQ(*stats->start_time, "one\n");
  EXPECT_EQ(*stats->end_time, "three\n");
}

}  // namespace
}  // namespace rpcsight
