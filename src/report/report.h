// The summary page, the header block every page opens with, and the three
// procedure breakdown pages. Reports only read the statistics.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/output.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"

namespace rpcsight {

// Column headings of the breakdown pages, one per NFS version 2 procedure.
inline constexpr std::array<std::string_view, NFS_PROC_COUNT> nfs_proc_names = {
    "NULLPROC", " GETATTR", " SETATTR", " GETROOT", "  LOOKUP", "READLINK",
    "    READ", "  WCACHE", "   WRITE", "  CREATE", "  REMOVE", "  RENAME",
    "    LINK", " SYMLINK", "   MKDIR", "   RMDIR", " READDIR", "  STATFS",
};

void print_report_header(const log_stats& stats, output& out);

// The summary page, followed by the breakdown pages when `verbose` is set.
void print_summary(const log_stats& stats, bool verbose, output& out);

void print_proc_breakdown(const log_stats& stats, output& out);

// Prints the report wherever the scanner says one is due: the summary page,
// and the breakdown pages when `verbose` is set.
class report_printer : public scan_events {
 public:
  report_printer(bool verbose, output& out) : verbose_(verbose), out_(out) {}
  bool report_due(const log_stats& stats) override {
    print_summary(stats, verbose_, out_);
    return !out_.failed();
  }

 private:
  bool verbose_;
  output& out_;
};

// The shares the summary shows, in per cent before they are rounded, in
// single precision throughout as they have always been computed. A
// category's share is of the packets to the host, and 0 when either packet
// total is 0; a named counter's is of `nfs_call_total`, and 0 when that is.
float packet_share(std::uint64_t count, std::uint64_t network_packets,
                   std::uint64_t host_packets);
float named_share(std::uint64_t count, float nfs_call_total);

// The divisor of the NFS and file counter shares: the "NFS Read" and
// "NFS Write" totals added in 64 bits.
float nfs_call_total(std::uint64_t nfs_read, std::uint64_t nfs_write);
float nfs_call_total(const log_stats& stats);

}  // namespace rpcsight
