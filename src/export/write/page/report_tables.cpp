// The HTML of a report's tables of categories and named counters
// (report_tables.h).
#include "export/write/page/report_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <utility>

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/page/page_text.h"
#include "stats/procedures.h"

namespace rpcsight {

namespace {

// Writes a report's tables as HTML by filling template fragments and handing the result to a text
// sink. The category and traffic rows are gathered in one string and handed over together, while a
// counter table goes out piece by piece. For a counter table the procedures are first ranked over
// all the listed slots, which fixes the colours of the legend; each row then draws its bar and
// cells with those same colours. Totals, peaks and the template are only read.
std::string html(std::string_view bytes) {
  std::string out;
  append_html_text(out, bytes);
  return out;
}

std::string grouped(std::uint64_t count) { return count_text(count, count_style::grouped); }

// Whole per cents, coarser than the cards' shares: 0.4 gives "0%". The buffer has room for even
// the largest float, which takes 39 digits.
std::string percent(float share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(share));
  return text;
}

// The width of a share's bar, in hundredths of a per cent, as the two
// classes of its whole and its hundredths.
std::pair<std::string, std::string> bar_width(float share) {
  // 49.38 becomes 4938 and so the classes 49 and 38. The clamp gives a share below zero, from a
  // wrapped count, an empty bar and one above 100 a full bar.
  const long hundredths = std::clamp(std::lround(static_cast<double>(share) * 100), 0L, 10000L);
  return {std::to_string(hundredths / 100), std::to_string(hundredths % 100)};
}

// A count that the store's counts can wrap below zero adds nothing.
bool above_zero(std::uint64_t count) { return static_cast<std::int64_t>(count) > 0; }

}  // namespace

std::string report_tables::rate_cell(std::uint64_t count) const {
  // The average over the whole report's covered seconds, also for a single counter, so that rates
  // in different rows can be compared.
  return rate_text(rate_of(count, totals_.covered_seconds));
}

// The peak's rate, and under it the start of its bucket.
std::string report_tables::peak_cell(const peak* best) const {
  std::string cell;
  // Without a peak, or with one that has no rate, the cell shows the dash and leaves the start
  // empty, since there is no bucket to name.
  page_.fill(
      cell, "peak_cell",
      {{"rate", rate_text(best != nullptr ? best->rate() : std::nullopt)},
       {"start", best != nullptr && best->rate() ? bucket_start_text(best->bucket.start, kind_)
                                                 : std::string()}});
  return cell;
}

void report_tables::write_category_rows(const text_sink& out) const {
  std::string rows;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    const std::uint64_t count = totals_.categories[i];
    const float share = category_share(totals_, count);
    const auto [whole, hundredths] = bar_width(share);
    // The group follows from the position alone, so the categories must stand with NFS first, then
    // the other RPC ones, then the rest. The same index picks the name, the count and the peak
    // series. Only the name is escaped here; the other values are built from numbers and fixed
    // words.
    page_.fill(rows, "category_row",
               {{"group", i < NFS_CATEGORIES   ? "nfs"
                          : i < RPC_CATEGORIES ? "rpc"
                                               : "other"},
                {"name", html(stats_.packet_counters[i].name)},
                {"count", grouped(count)},
                {"share", percent(share)},
                {"whole", whole},
                {"hundredths", hundredths},
                {"rate", rate_cell(count)},
                {"peak", peak_cell(peaks_ != nullptr ? &peaks_->of_series(CATEGORY_SERIES + i)
                                                     : nullptr)}});
  }
  out(rows);
}

void report_tables::write_traffic_rows(const text_sink& out) const {
  std::string rows;
  const char* const names[] = {"RPC traffic", "NFS traffic"};
  // The index ties together the name, the count and the peak series, so all three must keep the
  // order RPC, then NFS. The rows overlap, as RPC traffic includes NFS traffic, and their shares
  // are not meant to add up.
  for (std::size_t group = 0; group < 2; ++group) {
    const std::uint64_t count = group == 0 ? rpc_packets(totals_) : nfs_packets(totals_);
    const float share = category_share(totals_, count);
    const auto [whole, hundredths] = bar_width(share);
    page_.fill(rows, "traffic_row",
               {{"name", names[group]},
                {"count", grouped(count)},
                {"share", percent(share)},
                {"whole", whole},
                {"hundredths", hundredths},
                {"rate", rate_cell(count)},
                {"peak", peak_cell(peaks_ != nullptr ? &peaks_->of_series(TRAFFIC_SERIES + group)
                                                     : nullptr)}});
  }
  out(rows);
}

void report_tables::write_counter_table(const text_sink& out, const named_figures& table,
                                        const counter_table& names,
                                        const std::vector<std::size_t>& slots, std::size_t left_out,
                                        const counter_table_words& words, bool nfs) const {
  if (slots.empty()) {
    page_.write("empty_table", {{"title", words.title}, {"text", words.none}}, out,
                [](std::string_view) {});
    return;
  }
  // The procedures ranked by their calls over the table, the first of the
  // log's order first among equals.
  std::array<std::uint64_t, NFS_PROC_COUNT> calls{};
  for (std::size_t slot : slots) {
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      const std::uint64_t count = table[slot].proc_counts[k];
      // A wrapped count would add a huge number to the unsigned sum and push its procedure to the
      // top of the ranking.
      if (above_zero(count)) calls[k] += count;
    }
  }
  std::array<std::size_t, NFS_PROC_COUNT> ranked{};
  std::iota(ranked.begin(), ranked.end(), std::size_t{0});
  // Sorts the procedures' indices, not the sums, so calls of 5, 9 and 5 give the order 1, 0, 2.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](std::size_t a, std::size_t b) { return calls[a] > calls[b]; });
  procedure_colours colours{};
  // Each procedure starts with the number just past the own colours, which stands for "other
  // procedures"; the loop below then gives the first ranked ones a colour of their own. The map is
  // made once for the table, so a colour means the same procedure in the legend and in every row.
  colours.fill(COLOURED_PROCEDURES);
  std::string legend;
  for (std::size_t rank = 0; rank < COLOURED_PROCEDURES; ++rank) {
    colours[ranked[rank]] = rank;
    page_.fill(legend, "procedure_key",
               {{"colour", std::to_string(rank)}, {"key", NFS_PROCEDURES[ranked[rank]].key}});
  }
  page_.fill(legend, "procedure_key",
             {{"colour", std::to_string(COLOURED_PROCEDURES)}, {"key", "other procedures"}});
  std::string left_out_line;
  if (left_out != 0) {
    page_.fill(
        left_out_line, "left_out",
        {{"text", grouped(left_out) + (left_out == 1 ? " more counter is" : " more counters are") +
                      " not shown: --top keeps those with the most calls."}});
  }
  // The rows are made while the template is being written and go straight to the sink, so the
  // whole table is never held in memory. This works because write calls place exactly where the
  // key stands between the pieces of text.
  page_.write("counter_table",
              {{"title", words.title},
               {"kind", words.kind},
               {"legend", legend},
               {"left_out", left_out_line}},
              out, [&](std::string_view key) {
                if (key != "rows") return;
                // Kept outside the loop so that the rows share its strings; counter_row clears
                // them before use.
                row_parts parts;
                for (std::size_t slot : slots) {
                  const peak* best = nullptr;
                  if (peaks_ != nullptr) {
                    // A slot is the same index in the figures, the names and the peaks; the flag
                    // only says which of the two sets of peaks it belongs to.
                    best = nfs ? &peaks_->of_nfs_counter(slot) : &peaks_->of_file_counter(slot);
                  }
                  counter_row(parts, names.slots[slot].name, table[slot], best, colours);
                  out(parts.row);
                }
              });
}

// The bar's parts are the coloured procedures' shares of the counter's
// calls, the one with the most calls first, and then the others' together;
// a count below zero, which the store's counts can wrap to, has no part
// and takes nothing from the others.
void report_tables::counter_row(row_parts& parts, std::string_view name,
                                const counter_counts& counts, const peak* best,
                                const procedure_colours& colours) const {
  std::uint64_t calls = 0;
  // One more than the own colours, for the sum of all the others, whose colour number is
  // COLOURED_PROCEDURES itself.
  std::array<std::uint64_t, COLOURED_PROCEDURES + 1> by_colour{};
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    if (!above_zero(counts.proc_counts[k])) continue;
    calls += counts.proc_counts[k];
    by_colour[colours[k]] += counts.proc_counts[k];
  }
  parts.bar.clear();
  parts.cells.clear();
  // Unlike the bar, the cells list every procedure, also those with zero or wrapped counts.
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    page_.fill(parts.cells, "procedure_cell",
               {{"colour", std::to_string(colours[k])},
                {"key", NFS_PROCEDURES[k].key},
                {"count", grouped(counts.proc_counts[k])}});
  }
  for (std::size_t colour = 0; colour <= COLOURED_PROCEDURES; ++colour) {
    // Skipping empty parts also keeps the division below from a zero: a part with calls means that
    // the sum has some too.
    if (by_colour[colour] == 0) continue;
    // Looks up which procedure has this colour. For the shared last colour the result is not used,
    // as many procedures or none may have it.
    const auto procedure = std::find(colours.begin(), colours.end(), colour) - colours.begin();
    const std::string_view key =
        colour < COLOURED_PROCEDURES ? NFS_PROCEDURES[procedure].key : "other procedures";
    // The part's width in hundredths of a per cent, as two classes.
    const auto hundredths = static_cast<long>(
        std::lround(10000.0 * static_cast<double>(by_colour[colour]) / static_cast<double>(calls)));
    page_.fill(parts.bar, "procedure_part",
               {{"colour", std::to_string(colour)},
                {"key", key},
                {"count", grouped(by_colour[colour])},
                {"whole", std::to_string(hundredths / 100)},
                {"hundredths", std::to_string(hundredths % 100)}});
  }
  parts.row.clear();
  // The name is plain text and is escaped; bar and cells are finished HTML and go in as they are.
  // They must be complete before this call, and the row must be a separate string, since the
  // values are views into them while it grows.
  page_.fill(parts.row, "counter_row",
             {{"name", html(name)},
              {"count", grouped(counts.total)},
              {"share", percent(counter_share(totals_, counts.total))},
              {"rate", rate_cell(counts.total)},
              {"peak", peak_cell(best)},
              {"bar", parts.bar},
              {"procedures", parts.cells}});
}

}  // namespace rpcsight
