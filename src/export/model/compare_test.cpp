// The archive of --compare: the bucket kept last with a start is found in
// any order, and an earlier log's counters are found by their names.
#include "export/model/compare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

// A store naming `names` in its NFS table, in that order.
std::unique_ptr<log_stats> store_of(const std::vector<std::string>& names) {
  auto stats = std::make_unique<log_stats>();
  for (const std::string& name : names) find_or_add_counter(stats->nfs_counters, name);
  return stats;
}

bucket_info hour(wall_seconds h) {
  bucket_info info;
  info.dated = true;
  info.start = h * 3600;
  info.end = info.start + 3600;
  info.first_entry = info.last_entry = info.start;
  return info;
}

// A bucket's figures: `network` packets, and `calls` of each counter of
// the store's first slots.
figures made(std::uint64_t network, const std::vector<std::uint64_t>& calls) {
  figures part;
  part.network_packets = network;
  part.covered_seconds = 3600;
  for (std::size_t slot = 0; slot < calls.size(); ++slot) {
    counter_counts counts;
    counts.total = calls[slot];
    counts.proc_counts[3] = calls[slot] + 1;
    part.nfs_counters.add(slot, counts);
  }
  return part;
}

TEST(BucketArchive, FindsTheBucketKeptLastWithAStartInAnyOrder) {
  const auto stats = store_of({"/a"});
  bucket_archive archive;
  bucket_info info;
  figures found;
  EXPECT_FALSE(archive.find(0, *stats, info, found));
  // Dates that go back in time put a bucket before those kept.
  for (const wall_seconds h : {5, 1, 3, 0, 4}) {
    ASSERT_TRUE(archive.keep(hour(h), made(100 + h, {10 + std::uint64_t(h)}), *stats));
  }
  ASSERT_TRUE(archive.keep(hour(3), made(333, {33}), *stats));
  for (const wall_seconds h : {0, 1, 3, 4, 5}) {
    SCOPED_TRACE(h);
    ASSERT_TRUE(archive.find(h * 3600, *stats, info, found));
    EXPECT_EQ(info.start, h * 3600);
    EXPECT_EQ(info.end, h * 3600 + 3600);
    EXPECT_EQ(found.covered_seconds, 3600);
    EXPECT_EQ(found.network_packets, h == 3 ? 333u : 100u + h);
    EXPECT_EQ(found.nfs_counters.counts_of(0).total, h == 3 ? 33u : 10u + h);
    EXPECT_EQ(found.nfs_counters.counts_of(0).proc_counts[3], h == 3 ? 34u : 11u + h);
  }
  EXPECT_FALSE(archive.find(wall_seconds{2} * 3600, *stats, info, found));
  EXPECT_FALSE(archive.find(wall_seconds{6} * 3600, *stats, info, found));
  EXPECT_EQ(archive.error(), "");
}

// After a rotation the next log names its counters in other slots, and
// may lack some: a bucket found has them by name in the slots of now.
TEST(BucketArchive, ABucketOfAnEarlierLogHasItsCountersByNameInTheSlotsOfNow) {
  auto stats = store_of({"/a", "/b", "/c"});
  bucket_archive archive;
  ASSERT_TRUE(archive.keep(hour(1), made(1, {10, 20, 30}), *stats));
  archive.names_dropped();
  stats = store_of({"/c", "/new", "/a"});
  bucket_info info;
  figures found;
  ASSERT_TRUE(archive.find(3600, *stats, info, found));
  EXPECT_EQ(found.nfs_counters.counts_of(0).total, 30u);
  EXPECT_FALSE(found.nfs_counters.named(1));
  EXPECT_EQ(found.nfs_counters.counts_of(2).total, 10u);
  EXPECT_EQ(found.nfs_counters.size(), 3u);
}

}  // namespace
}  // namespace rpcsight
