// The tables of a report's section in the page's HTML: its packet
// categories with the RPC and NFS traffic under them, and its named
// counters, each with its calls, its share, its rate per second and its
// peak, and a bar of its calls by procedure and their counts. They are
// written out in the page, so that they show without JavaScript; the
// page's script makes them sortable.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/write/page/page_template.h"
#include "stats/log_stats.h"

namespace rpcsight {

// Where a table's text goes, piece by piece: a table of a thousand
// counters takes megabytes, and is never made whole first.
using text_sink = std::function<void(std::string_view text)>;

// What a table of named counters is called.
struct counter_table_words {
  const char* title;  // its heading: "NFS counters"
  const char* kind;   // in its class: "nfs"
  const char* none;   // its text where it has no counter
};

// The procedures a table's bars colour, those with the most calls over
// the table's counters; the others share one colour, as "other".
inline constexpr std::size_t COLOURED_PROCEDURES = 7;

// The tables of the report whose figures are `totals`, the names of whose
// categories and counters `stats` holds, with the peaks over its buckets
// of `kind` where there are any (null where not).
class report_tables {
 public:
  report_tables(const page_template& page, const figures& totals, const log_stats& stats,
                const peak_table* peaks, bucket_kind kind)
      : page_(page), totals_(totals), stats_(stats), peaks_(peaks), kind_(kind) {}

  // The rows of the table of packet categories.
  void write_category_rows(const text_sink& out) const;
  // The rows under them: the RPC and the NFS traffic.
  void write_traffic_rows(const text_sink& out) const;
  // The table of the counters of `table` in `slots`, in their order, whose
  // names `names` holds, and a line under it for the `left_out` counters
  // that --top left out; where `slots` is empty, the words that there are
  // none. `nfs` tells which table's peaks are theirs.
  void write_counter_table(const text_sink& out, const named_figures& table,
                           const counter_table& names, const std::vector<std::size_t>& slots,
                           std::size_t left_out, const counter_table_words& words, bool nfs) const;

 private:
  // The colour of each procedure in a table's bars, from 0 for the one
  // with the most calls, and COLOURED_PROCEDURES for the others.
  using procedure_colours = std::array<std::size_t, NFS_PROC_COUNT>;
  struct row_parts {
    std::string bar, cells, row;  // kept from row to row
  };
  // A counter's row into `parts.row`.
  void counter_row(row_parts& parts, std::string_view name, const counter_counts& counts,
                   const peak* best, const procedure_colours& colours) const;
  // The cells of a count's share, rate and peak.
  std::string rate_cell(std::uint64_t count) const;
  std::string peak_cell(const peak* best) const;

  const page_template& page_;
  const figures& totals_;
  const log_stats& stats_;
  const peak_table* peaks_;
  const bucket_kind kind_;
};

}  // namespace rpcsight
