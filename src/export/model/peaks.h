// The peaks of a report over its buckets: for each series, the bucket
// with the highest rate per second, and the busiest bucket, the one with
// the most packets on the network. The table is updated as each bucket
// closes, and holds one peak a series and a slot of the store's tables,
// so its size does not grow with the log.
//
// A bucket that covers no time has no rate, and is never a series' peak.
// A tie goes to the bucket that starts first. A named counter has a count
// of 0 in every bucket that does not name it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "export/model/figures.h"
#include "export/model/report_sink.h"

namespace rpcsight {

// The series besides the named counters, in this order: the three packet
// totals (network, to host, dropped), the 16 categories and the two
// traffic groups (RPC, NFS).
inline constexpr std::size_t PACKET_SERIES = 0;
inline constexpr std::size_t CATEGORY_SERIES = 3;
inline constexpr std::size_t TRAFFIC_SERIES = CATEGORY_SERIES + PACKET_COUNTER_COUNT;
inline constexpr std::size_t FIXED_SERIES = TRAFFIC_SERIES + 2;

// A series' count in a stretch.
std::uint64_t series_count(const figures& f, std::size_t series);

// The bucket of a peak, and the series' count in it.
struct peak {
  bool found = false;  // no bucket covered time
  bucket_info bucket;  // its `compared` is null
  std::int32_t entries = 0;
  std::uint64_t count = 0;
  std::int64_t covered_seconds = 0;

  std::optional<double> rate() const { return rate_of(count, covered_seconds); }
};

class peak_table {
 public:
  // A bucket of the report; only a dated one counts.
  void add(const bucket_info& bucket, const figures& part);
  void clear();

  const peak& of_series(std::size_t series) const { return fixed_[series]; }
  const peak& of_nfs_counter(std::size_t slot) const { return of_slot(nfs_, slot); }
  const peak& of_file_counter(std::size_t slot) const { return of_slot(file_, slot); }
  // The dated bucket with the most network packets, read signed; it may
  // cover no time.
  const peak& busiest() const { return busiest_; }

 private:
  const peak& of_slot(const std::vector<peak>& peaks, std::size_t slot) const;
  void add_named(std::vector<peak>& peaks, const named_figures& table, peak& candidate) const;

  std::array<peak, FIXED_SERIES> fixed_;
  std::vector<peak> nfs_, file_;
  // The first bucket that covered time, with a count of 0: the peak of a
  // counter until a bucket gives it a higher rate.
  peak first_covered_;
  peak busiest_;
};

}  // namespace rpcsight
