// The view's rows over time: a sparkline a series, packets, traffic
// groups, the busiest categories and the top counters, each cell drawn at
// its rate per second against the row's highest, so that a cell the log
// fills only in part is not drawn as a drop; then the series' peak, from
// the model, and with --compare its change.
#include <algorithm>
#include <cmath>

#include "export/write/text_view/view.h"

namespace rpcsight {

namespace {

// The busiest categories and the top counters of each table that get a
// row of their own.
constexpr std::size_t CATEGORY_ROWS = 4;
constexpr std::size_t COUNTER_ROWS = 3;
constexpr std::size_t GAP = 2;
// Fewer cells than this beside the labels, and a row takes two lines.
constexpr std::size_t FEWEST_CELLS = 16;

// One row in the making: rows_of sets the label, series and top, and fill_figures then sets rate,
// time and change. The rows are built from brace lists, so the order of these fields matters.
struct row {
  std::string label;  // as shown
  series_key series;
  // Points into the view's peak table, which must outlive the row.
  const peak* top = nullptr;  // the series' peak, where the model gives one
  std::string rate, time, change;
};

// The rows in the order they are drawn: five that are there even when nothing was counted, then at
// most four categories, three NFS counters and three file counters, so never more than 15.
std::vector<row> rows_of(const view_report& view, const text_screen& screen) {
  using table = series_key::table;
  const peak_table* peaks = view.peaks;
  std::vector<row> rows;
  auto fixed = [&](std::string label, std::size_t series) {
    rows.push_back({std::move(label),
                    {table::fixed, series},
                    peaks != nullptr ? &peaks->of_series(series) : nullptr,
                    "",
                    "",
                    ""});
  };
  fixed("network", PACKET_SERIES);
  fixed("to host", PACKET_SERIES + 1);
  fixed("dropped", PACKET_SERIES + 2);
  fixed("RPC traffic", TRAFFIC_SERIES);
  fixed("NFS traffic", TRAFFIC_SERIES + 1);
  const figures& totals = view.totals;
  std::vector<std::size_t> categories;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    // Read as signed, so a total that is negative as a 64-bit number is left out like a zero one,
    // instead of ranking as a huge count.
    if (static_cast<std::int64_t>(totals.categories[i]) > 0) categories.push_back(i);
  }
  // Stable, so that categories with equal totals stay in the order of their index.
  std::stable_sort(categories.begin(), categories.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<std::int64_t>(totals.categories[a]) >
           static_cast<std::int64_t>(totals.categories[b]);
  });
  if (categories.size() > CATEGORY_ROWS) categories.resize(CATEGORY_ROWS);
  for (std::size_t i : categories) {
    fixed(shown_text(view.stats.packet_counters[i].name, screen), CATEGORY_SERIES + i);
  }
  for (const bool nfs : {true, false}) {
    std::size_t left_out = 0;
    std::vector<std::size_t> slots =
        ranked_slots(nfs ? totals.nfs_counters : totals.file_counters, view.top, left_out);
    if (slots.size() > COUNTER_ROWS) slots.resize(COUNTER_ROWS);
    const counter_table& names = nfs ? view.stats.nfs_counters : view.stats.file_counters;
    for (std::size_t slot : slots) {
      const peak* top = nullptr;
      if (peaks != nullptr)
        top = nfs ? &peaks->of_nfs_counter(slot) : &peaks->of_file_counter(slot);
      rows.push_back({shown_text(names.slots[slot].name, screen),
                      {nfs ? table::nfs : table::file, slot},
                      top,
                      "",
                      "",
                      ""});
    }
  }
  return rows;
}

// The change of the rate of the buckets that have a comparison against
// that of those they are compared with.
std::string change_of(const view_cell& compared, const series_key& series) {
  if (!compared.compared) return "n/a";
  const std::optional<double> now =
      rate_of(compared.now.count(series), compared.now.covered_seconds);
  const std::optional<double> before =
      rate_of(compared.earlier.count(series), compared.earlier.covered_seconds);
  if (!now || !before) return "n/a";
  // A rise from nothing has no percentage, so it is shown as "new", and zero against zero as no
  // change.
  if (*before == 0) return *now == 0 ? change_shown(0) : "new";
  // From 20 a second to 30 gives (30 - 20) / 20 * 100, shown as +50.0%. Dividing by the absolute
  // value keeps the sign that of the direction, even from a negative rate.
  return change_shown((*now - *before) / std::fabs(*before) * 100);
}

// Turns each row's peak into text. The time stays empty where there is no peak rate, and the
// change stays empty without a comparison, which is how add_over_time comes to give it no column.
void fill_figures(std::vector<row>& rows, const view_report& view) {
  const view_cell compared = view.cells.compared();
  for (row& r : rows) {
    if (r.top != nullptr && r.top->found && r.top->rate()) {
      r.rate = rate_shown(*r.top->rate());
      const bucket_info& bucket = r.top->bucket;
      // A bucket of a single second needs its seconds shown to be told from its neighbours.
      r.time = short_time_shown(bucket.start, view.report, bucket.end - bucket.start == 1);
    } else {
      r.rate = "n/a";
    }
    if (view.compare) r.change = change_of(compared, r.series);
  }
}

// Takes two passes, since no cell can be drawn before the row's highest rate is known. Exactly one
// character is added a cell, so the caller can give the number of cells as the width.
std::string spark_of(const shown_cells& shown, const series_key& series,
                     const std::vector<std::string_view>& levels) {
  double highest = 0;
  std::vector<std::optional<double>> rates;
  for (const std::optional<view_cell>& cell : shown.cells) {
    std::optional<double> rate;
    if (cell) rate = rate_of(cell->now.count(series), cell->now.covered_seconds);
    if (rate) highest = std::max(highest, *rate);
    rates.push_back(rate);
  }
  const double top = static_cast<double>(levels.size() - 1);
  std::string spark;
  for (const std::optional<double>& rate : rates) {
    // A cell without a rate is a gap, unlike a rate of zero, which gets the lowest level.
    if (!rate) {
      spark += ' ';
    } else if (*rate <= 0) {
      spark += levels.front();
    } else {
      // With eight levels `top` is 7: against a highest rate of 40, a rate of 10 gives 1.75 and so
      // level 2, and 40 gives level 7. Rounding up, with 1 as the least, keeps level 0 for cells
      // that counted nothing. `highest` is above zero here, as this rate is itself part of it.
      const double level = std::ceil(*rate / highest * top);
      spark += levels[static_cast<std::size_t>(std::clamp(level, 1.0, top))];
    }
  }
  return spark;
}

// The widths of the columns after the sparklines.
struct info_widths {
  // The least widths are those of the headings "peak/s" and "at"; a change of 0 means that there
  // is no such column.
  std::size_t rate = 6, time = 2, change = 0;

  std::size_t total() const { return GAP + rate + 1 + time + (change > 0 ? GAP + change : 0); }
};

// Must place its columns by the same sums as info_widths::total(), or the last one would not end
// where the layout expects it.
void add_info(view_line& line, std::size_t start, const info_widths& widths, const row& r,
              text_style style = text_style::plain) {
  line.right(r.rate, start + GAP + widths.rate, style);
  line.pad_to(start + GAP + widths.rate + 1).add(r.time, style);
  if (widths.change > 0) line.right(r.change, start + widths.total(), style);
}

// Reads the first and last times without a check, so it may be called only once cells are known to
// be shown.
std::vector<std::string> heading_words(const view_report& view, const shown_cells& shown) {
  std::vector<std::string> words = {"Over time,"};
  const std::string width = width_text(shown.width);
  words.push_back((width.empty() ? std::string("an entry") : width) + " a cell,");
  // Cells finer than a minute, or an entry each, start on any second.
  const bool seconds =
      shown.width.months == 0 && (shown.width.seconds == 0 || shown.width.seconds % 60 != 0);
  words.push_back(short_time_shown(*shown.first, view.report, seconds));
  words.emplace_back("to");
  words.push_back(short_time_shown(*shown.last, view.report, seconds));
  if (shown.left_out > 0) {
    // The semicolon joins the end time, so that wrapping cannot part them.
    words.back() += ";";
    words.push_back(std::to_string(shown.left_out) + " earlier");
    words.emplace_back(shown.left_out == 1 ? "bucket" : "buckets");
    words.emplace_back("not shown");
  }
  return words;
}

}  // namespace

// Widths are settled from the right: the figures' texts first, then the label, and what is left
// goes to the cells. The cells are therefore asked for only after all rows have their figures.
void add_over_time(std::vector<std::string>& lines, const view_report& view,
                   const text_screen& screen) {
  std::vector<row> rows = rows_of(view, screen);
  fill_figures(rows, view);
  // The info's own heading: the peaks' rates and times, and the change.
  row heading{"", {}, nullptr, "peak/s", "at", ""};
  if (view.compare) heading.change = "vs " + duration_shown(*view.compare);
  info_widths widths;
  // Without a comparison this is 0 and stays so, as the rows' changes are empty too.
  widths.change = heading.change.size();
  std::size_t label = 0;
  for (const row& r : rows) {
    widths.rate = std::max(widths.rate, r.rate.size());
    widths.time = std::max(widths.time, r.time.size());
    widths.change = std::max(widths.change, r.change.size());
    label = std::max(label, display_width(r.label));
  }
  const std::size_t columns = screen.columns;
  // Long labels get a quarter of the screen, but no less than 10 columns: 20 of 80, and 10 of 30.
  label = std::min(label, std::max<std::size_t>(10, columns / 4));
  // With 80 columns, a label of 11 and figures of 11, a line needs 39, so it fits and 80 - 11 - 1
  // - 11 leaves 57 cells. The test also keeps that unsigned subtraction from wrapping.
  const bool one_line = columns >= label + 1 + FEWEST_CELLS + widths.total();
  const std::size_t cells = one_line ? columns - label - 1 - widths.total() : columns - 2;
  const shown_cells shown = view.cells.shown(std::min(cells, time_cells::MAX_CELLS));
  if (shown.cells.empty()) {
    add_wrapped(lines, {"No dated entries: nothing over time."}, screen, columns,
                text_style::faint);
    return;
  }
  add_wrapped(lines, heading_words(view, shown), screen, columns, text_style::heading);
  // On one line the figures follow the cells really shown, so a short log pulls them to the left;
  // on two lines they stand at the right edge.
  const std::size_t info = one_line                   ? label + 1 + shown.cells.size()
                           : columns > widths.total() ? columns - widths.total()
                                                      : 0;
  view_line top(screen, columns);
  add_info(top, info, widths, heading, text_style::faint);
  lines.push_back(top.text());
  const std::vector<std::string_view> levels = spark_levels(screen);
  for (const row& r : rows) {
    const std::string spark = spark_of(shown, r.series, levels);
    view_line line(screen, columns);
    line.add(cut_to_width(r.label, one_line ? label : info - 1, true, screen));
    if (one_line) {
      // The column count is passed along, since a block takes three bytes but one column.
      line.pad_to(label + 1).add(spark, text_style::spark, shown.cells.size());
    }
    add_info(line, info, widths, r);
    lines.push_back(line.text());
    // The sparkline gets its own line, indented by the two columns that were taken off the cells
    // above.
    if (!one_line) {
      lines.push_back(view_line(screen, columns)
                          .pad_to(2)
                          .add(spark, text_style::spark, shown.cells.size())
                          .text());
    }
  }
}

}  // namespace rpcsight
