// The cards at the top of a report's section, which answer at a glance:
// the packets on the network and to the host with their rates, the NFS
// traffic's share, the peak network rate and its bucket, the busiest
// bucket and the share of packets dropped. Their figures are the model's:
// the report's totals, its covered seconds and its peaks.
#pragma once

#include <optional>
#include <string>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/write/page/page_template.h"

namespace rpcsight {

// The cards of the report whose figures are `totals`, with the peaks over
// its buckets of `kind` where there are any (null where not), into `out`.
void append_report_cards(std::string& out, const page_template& page, const figures& totals,
                         const peak_table* peaks, bucket_kind kind);

// The dropped packets' share of the network packets, in per cent, the
// counts read signed as the report prints them; none where the network
// packets are 0 or fewer.
std::optional<double> dropped_share(const figures& totals);

}  // namespace rpcsight
