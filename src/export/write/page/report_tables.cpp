#include "export/write/page/report_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "stats/procedures.h"

namespace rpcsight {

namespace {

std::string html(std::string_view bytes) {
  std::string out;
  append_html_text(out, bytes);
  return out;
}

std::string grouped(std::uint64_t count) { return count_text(count, count_style::grouped); }

std::string percent(float share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(share));
  return text;
}

}  // namespace

void report_tables::write_category_rows(const text_sink& out) const {
  std::string rows;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    page_.fill(rows, "category_row",
               {{"name", html(stats_.packet_counters[i].name)},
                {"count", grouped(totals_.categories[i])},
                {"share", percent(category_share(totals_, totals_.categories[i]))}});
  }
  out(rows);
}

void report_tables::write_counter_table(const text_sink& out, const named_figures& table,
                                        const counter_table& names,
                                        const std::vector<std::size_t>& slots, std::size_t left_out,
                                        const counter_table_words& words) const {
  if (slots.empty()) {
    page_.write("empty_table", {{"title", words.title}, {"text", words.none}}, out,
                [](std::string_view) {});
    return;
  }
  std::string legend;
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    page_.fill(legend, "procedure_key",
               {{"index", std::to_string(k)}, {"key", NFS_PROCEDURES[k].key}});
  }
  std::string left_out_line;
  if (left_out != 0) {
    page_.fill(
        left_out_line, "left_out",
        {{"text", grouped(left_out) + (left_out == 1 ? " more counter is" : " more counters are") +
                      " not shown: --top keeps those with the most calls."}});
  }
  page_.write("counter_table",
              {{"title", words.title},
               {"kind", words.kind},
               {"legend", legend},
               {"left_out", left_out_line}},
              out, [&](std::string_view key) {
                if (key != "rows") return;
                std::string bar, cells, row;
                for (std::size_t slot : slots) {
                  counter_row(row, bar, cells, names.slots[slot].name, table[slot]);
                  out(row);
                }
              });
}

// The bar's parts are the procedures' shares of the counter's calls; a
// count below zero, which the store's counts can wrap to, has no part and
// takes nothing from the others.
void report_tables::counter_row(std::string& row, std::string& bar, std::string& cells,
                                std::string_view name, const counter_counts& counts) const {
  std::uint64_t calls = 0;
  for (std::uint64_t count : counts.proc_counts) {
    if (static_cast<std::int64_t>(count) > 0) calls += count;
  }
  bar.clear();
  cells.clear();
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    const std::uint64_t count = counts.proc_counts[k];
    const std::string shown_count = grouped(count);
    const std::string index = std::to_string(k);
    page_.fill(cells, "procedure_cell",
               {{"index", index}, {"key", NFS_PROCEDURES[k].key}, {"count", shown_count}});
    if (static_cast<std::int64_t>(count) <= 0) continue;
    // The part's width in hundredths of a per cent, as two classes.
    const auto hundredths = static_cast<long>(
        std::lround(10000.0 * static_cast<double>(count) / static_cast<double>(calls)));
    page_.fill(bar, "procedure_part",
               {{"index", index},
                {"key", NFS_PROCEDURES[k].key},
                {"count", shown_count},
                {"whole", std::to_string(hundredths / 100)},
                {"hundredths", std::to_string(hundredths % 100)}});
  }
  row.clear();
  page_.fill(row, "counter_row",
             {{"name", html(name)},
              {"count", grouped(counts.total)},
              {"share", percent(counter_share(totals_, counts.total))},
              {"bar", bar},
              {"procedures", cells}});
}

}  // namespace rpcsight
