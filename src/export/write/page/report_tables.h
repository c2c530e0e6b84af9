// The tables of a report's section in the page's HTML: its packet
// categories, and its named counters, each with its calls, its share, a bar
// of its calls by procedure and their counts. They are written out in the
// page, so that they show without JavaScript.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/model/figures.h"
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

// The tables of the report whose figures are `totals`, the names of whose
// categories and counters `stats` holds.
class report_tables {
 public:
  report_tables(const page_template& page, const figures& totals, const log_stats& stats)
      : page_(page), totals_(totals), stats_(stats) {}

  // The rows of the table of packet categories.
  void write_category_rows(const text_sink& out) const;
  // The table of the counters of `table` in `slots`, in their order, whose
  // names `names` holds, and a line under it for the `left_out` counters
  // that --top left out; where `slots` is empty, the words that there are
  // none.
  void write_counter_table(const text_sink& out, const named_figures& table,
                           const counter_table& names, const std::vector<std::size_t>& slots,
                           std::size_t left_out, const counter_table_words& words) const;

 private:
  // A counter's row into `row`: the bar and the cells of its procedures
  // are made in `bar` and `cells`, kept from row to row.
  void counter_row(std::string& row, std::string& bar, std::string& cells, std::string_view name,
                   const counter_counts& counts) const;

  const page_template& page_;
  const figures& totals_;
  const log_stats& stats_;
};

}  // namespace rpcsight
