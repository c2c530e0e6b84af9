// The table of the peaks of a report, updated as its buckets close
// (peaks.h).
#include "export/model/peaks.h"

namespace rpcsight {

namespace {

// Whether `a` has the higher rate, or the same and starts first. Both
// cover time; the products of a signed count and seconds fit in 128 bits.
bool beats(const peak& a, const peak& b) {
  const __int128 left =
      static_cast<__int128>(static_cast<std::int64_t>(a.count)) * b.covered_seconds;
  const __int128 right =
      static_cast<__int128>(static_cast<std::int64_t>(b.count)) * a.covered_seconds;
  return left > right || (left == right && a.bucket.start < b.bucket.start);
}

void offer(peak& best, const peak& candidate) {
  if (!best.found || beats(candidate, best)) best = candidate;
}

}  // namespace

std::uint64_t series_count(const figures& f, std::size_t series) {
  if (series >= TRAFFIC_SERIES) return series == TRAFFIC_SERIES ? rpc_packets(f) : nfs_packets(f);
  if (series >= CATEGORY_SERIES) return f.categories[series - CATEGORY_SERIES];
  if (series == PACKET_SERIES) return f.network_packets;
  return series == PACKET_SERIES + 1 ? f.host_packets : f.dropped_packets;
}

const peak& peak_table::of_slot(const std::vector<peak>& peaks, std::size_t slot) const {
  return slot < peaks.size() ? peaks[slot] : first_covered_;
}

void peak_table::add(const bucket_info& bucket, const figures& part) {
  if (!bucket.dated) return;
  peak candidate{true, bucket, part.entries, part.network_packets, part.covered_seconds};
  candidate.bucket.compared = nullptr;
  const auto count = [](const peak& p) { return static_cast<std::int64_t>(p.count); };
  if (!busiest_.found || count(candidate) > count(busiest_) ||
      (count(candidate) == count(busiest_) && bucket.start < busiest_.bucket.start)) {
    busiest_ = candidate;
  }
  if (part.covered_seconds <= 0) return;
  for (std::size_t series = 0; series < FIXED_SERIES; ++series) {
    candidate.count = series_count(part, series);
    offer(fixed_[series], candidate);
  }
  add_named(nfs_, part.nfs_counters, candidate);
  add_named(file_, part.file_counters, candidate);
  candidate.count = 0;
  if (!first_covered_.found || bucket.start < first_covered_.bucket.start) {
    first_covered_ = candidate;
  }
}

// Slots new to the table start from the buckets before this one, in which
// their counts were 0.
void peak_table::add_named(std::vector<peak>& peaks, const named_figures& table,
                           peak& candidate) const {
  if (peaks.size() < table.size()) peaks.resize(table.size(), first_covered_);
  for (std::size_t slot = 0; slot < peaks.size(); ++slot) {
    candidate.count = table.total_of(slot);
    offer(peaks[slot], candidate);
  }
}

void peak_table::clear() {
  fixed_.fill(peak{});
  nfs_.clear();
  file_.clear();
  first_covered_ = peak{};
  busiest_ = peak{};
}

}  // namespace rpcsight
