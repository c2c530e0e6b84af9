// The shares of the summary, in single precision (shares.h).
#include "stats/shares.h"

namespace rpcsight {

namespace {

// A count's share of `divisor` in per cent.
float share_of(std::uint64_t total, float divisor) {
  return static_cast<float>(total) / divisor * 100.0f;
}

}  // namespace

float packet_share(std::uint64_t count, std::uint64_t network_packets, std::uint64_t host_packets) {
  // The network total only decides whether the share is 0; it never divides.
  if (network_packets == 0 || host_packets == 0) return 0.0f;
  return share_of(count, static_cast<float>(host_packets));
}

float named_share(std::uint64_t count, float nfs_call_total) {
  return nfs_call_total == 0.0f ? 0.0f : share_of(count, nfs_call_total);
}

float nfs_call_total(std::uint64_t nfs_read, std::uint64_t nfs_write) {
  // A sum of 2^63 or more turns negative here, and so do the shares taken of it.
  return static_cast<float>(static_cast<std::int64_t>(nfs_read + nfs_write));
}

float nfs_call_total(const log_stats& stats) {
  return nfs_call_total(stats.packet_counters[NFS_READ_CATEGORY].total,
                        stats.packet_counters[NFS_WRITE_CATEGORY].total);
}

}  // namespace rpcsight
