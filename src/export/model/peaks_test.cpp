// The peaks: the bucket of the highest rate, the first of equal ones, and
// a rate as the count over the seconds covered.
#include "export/model/peaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rpcsight {
namespace {

// A bucket of an hour from `hour`, covering `covered` seconds, with
// `network` packets and, where `home` is not negative, that many calls of
// the NFS counter in slot 1.
struct made_bucket {
  wall_seconds hour;
  std::int64_t covered;
  std::int64_t network;
  std::int64_t home = -1;
};

peak_table peaks_of(const std::vector<made_bucket>& buckets) {
  peak_table peaks;
  for (const made_bucket& b : buckets) {
    bucket_info info;
    info.dated = true;
    info.start = b.hour * 3600;
    info.end = info.start + 3600;
    figures part;
    part.covered_seconds = b.covered;
    part.network_packets = static_cast<std::uint64_t>(b.network);
    part.categories[0] = part.categories[7] = static_cast<std::uint64_t>(b.network);
    part.nfs_counters.add(0, {});
    if (b.home >= 0) {
      counter_counts home;
      home.total = static_cast<std::uint64_t>(b.home);
      part.nfs_counters.add(1, home);
    }
    peaks.add(info, part);
  }
  return peaks;
}

// The hour of a peak's bucket, -1 for none.
wall_seconds hour_of(const peak& p) { return p.found ? p.bucket.start / 3600 : -1; }

TEST(PeakTable, APeakIsTheBucketOfTheHighestRateTheFirstOnATie) {
  struct row {
    const char* what;
    std::vector<made_bucket> buckets;
    wall_seconds network_peak;
    wall_seconds home_peak;
    wall_seconds busiest;
  };
  const row rows[] = {
      {"no bucket", {}, -1, -1, -1},
      // A partial bucket's rate is its own: 600 in 1800 s beats 1000 in 3600 s.
      {"rates, not counts", {{0, 1800, 600, 5}, {1, 3600, 1000, 20}}, 0, 1, 1},
      {"a tie goes to the earlier bucket", {{3, 3600, 360, 2}, {2, 1800, 180, 1}}, 2, 2, 3},
      // A bucket that covers no time has no rate, but may be the busiest.
      {"covering nothing", {{0, 0, 5000, 50}, {1, 3600, 10}}, 1, 1, 0},
      {"nothing covers time", {{0, 0, 5}, {1, 0, 7}}, -1, -1, 1},
      // Counts read signed: a lowered count is the lowest rate, and a
      // counter has 0 where a bucket does not name it, before it appeared
      // too.
      {"a negative count", {{0, 3600, 10}, {1, 3600, 10, -20}, {2, 3600, 10, -5}}, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const peak_table peaks = peaks_of(r.buckets);
    EXPECT_EQ(hour_of(peaks.of_series(PACKET_SERIES)), r.network_peak);
    EXPECT_EQ(hour_of(peaks.of_series(CATEGORY_SERIES)), r.network_peak);
    EXPECT_EQ(hour_of(peaks.of_series(TRAFFIC_SERIES)), r.network_peak);
    EXPECT_EQ(hour_of(peaks.of_nfs_counter(1)), r.home_peak);
    EXPECT_EQ(hour_of(peaks.busiest()), r.busiest);
  }
}

TEST(PeakTable, APeakCarriesItsCountAndSecondsAndARateOfTheirQuotient) {
  const peak_table peaks = peaks_of({{0, 1800, 900, 3}, {1, 3600, 1200, 7}});
  const peak& network = peaks.of_series(PACKET_SERIES);
  EXPECT_EQ(network.count, 900u);
  EXPECT_EQ(network.covered_seconds, 1800);
  EXPECT_EQ(network.rate(), 0.5);
  EXPECT_EQ(peaks.of_series(TRAFFIC_SERIES).count, 1800u);  // categories 0 and 7
  EXPECT_EQ(peaks.of_series(TRAFFIC_SERIES + 1).count, 900u);
  EXPECT_EQ(peaks.of_series(PACKET_SERIES + 2).rate(), 0.0);
  // A slot no bucket named has its 0 in the first bucket that covered time.
  EXPECT_EQ(hour_of(peaks.of_file_counter(5)), 0);
  EXPECT_EQ(peaks.of_file_counter(5).count, 0u);
}

TEST(RateOf, IsTheSignedCountOverTheSecondsWhereThereAreAny) {
  EXPECT_EQ(rate_of(30, 60), 0.5);
  EXPECT_EQ(rate_of(static_cast<std::uint64_t>(-30), 60), -0.5);
  EXPECT_EQ(rate_of(30, 0), std::nullopt);
  EXPECT_EQ(rate_of(30, -10), std::nullopt);
}

}  // namespace
}  // namespace rpcsight
