// The shares the summary shows, in per cent before they are rounded, which
// the export writes too. They are single precision throughout, and that
// decides how they round: 3000000 of 200000001 packets is 1.5% exactly in
// single precision and prints as 2%, where double precision would make it
// 1.49999999% and print 1%.
#pragma once

#include <cstdint>

#include "stats/log_stats.h"

namespace rpcsight {

// A category's share is of the packets to the host, and 0 when either
// packet total is 0.
float packet_share(std::uint64_t count, std::uint64_t network_packets, std::uint64_t host_packets);

// A named counter's share is of `nfs_call_total`, and 0 when that is.
float named_share(std::uint64_t count, float nfs_call_total);

// The divisor of the NFS and file counter shares: the "NFS Read" and
// "NFS Write" totals added in 64 bits and read as signed, as the report
// prints counts.
float nfs_call_total(std::uint64_t nfs_read, std::uint64_t nfs_write);
float nfs_call_total(const log_stats& stats);

}  // namespace rpcsight
