// The view's tables: the packet totals and traffic groups, the categories
// and the named counters ranked, each row with its count, its rate per
// second over the report's covered seconds, and its share, in columns
// that fit the screen, or a row in two lines where they cannot.
#include <algorithm>

#include "export/text/numbers.h"
#include "export/write/text_view/view.h"

namespace rpcsight {

namespace {

struct table_row {
  std::string name;  // as shown
  std::uint64_t count = 0;
  std::optional<float> share;
};

struct table_words {
  std::string_view title;
  // Whether a name too long for its column keeps its end, as a path's
  // end tells most, or its start.
  bool keep_end = false;
};

constexpr std::size_t GAP = 2;
// A name column narrower than this is no use: the row takes two lines.
constexpr std::size_t NARROWEST_NAME = 12;

// The texts of a row's numbers: its count, rate (where the report covers
// time) and share (where the table has shares).
struct row_numbers {
  std::string count, rate, share;
};

struct table_layout {
  std::size_t name = 0;  // the name column's width
  std::size_t count = 0, rate = 0, share = 0;
  bool rates = false, shares = false;
  bool two_lines = false;  // the numbers on a line of their own

  // The width of the numbers after the name.
  std::size_t numbers() const {
    return GAP + count + (rates ? GAP + rate : 0) + (shares ? GAP + share : 0);
  }
};

// The numbers at the ends of their columns, after `start`.
void add_numbers(view_line& line, const table_layout& layout, std::size_t start,
                 const row_numbers& numbers, text_style style = text_style::plain) {
  std::size_t end = start + GAP + layout.count;
  line.right(numbers.count, end, style);
  if (layout.rates) line.right(numbers.rate, end += GAP + layout.rate, style);
  if (layout.shares) line.right(numbers.share, end += GAP + layout.share, style);
}

table_layout layout_of(const std::vector<table_row>& rows, const std::vector<row_numbers>& numbers,
                       std::size_t title, std::size_t columns, bool rates) {
  table_layout layout;
  layout.rates = rates;
  layout.count = 5;  // "count"
  layout.rate = 6;   // "rate/s"
  layout.share = 5;  // "share"
  layout.name = title;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    layout.name = std::max(layout.name, display_width(rows[i].name));
    layout.count = std::max(layout.count, numbers[i].count.size());
    layout.rate = std::max(layout.rate, numbers[i].rate.size());
    layout.share = std::max(layout.share, numbers[i].share.size());
    layout.shares = layout.shares || rows[i].share.has_value();
  }
  if (layout.name + layout.numbers() <= columns) return layout;
  if (columns >= layout.numbers() + NARROWEST_NAME) {
    layout.name = columns - layout.numbers();
  } else {
    layout.two_lines = true;
  }
  return layout;
}

void add_table(std::vector<std::string>& lines, const table_words& words,
               const std::vector<table_row>& rows, std::int64_t covered_seconds,
               const text_screen& screen) {
  std::vector<row_numbers> numbers;
  for (const table_row& row : rows) {
    row_numbers& n = numbers.emplace_back();
    n.count = count_text(row.count, count_style::grouped);
    if (const std::optional<double> rate = rate_of(row.count, covered_seconds)) {
      n.rate = rate_shown(*rate);
    }
    if (row.share) n.share = share_shown(*row.share);
  }
  const table_layout layout =
      layout_of(rows, numbers, words.title.size(), screen.columns, covered_seconds > 0);
  const std::size_t width = screen.columns;
  const row_numbers headings = {"count", "rate/s", "share"};
  view_line heading(screen, width);
  heading.add(words.title, text_style::heading);
  if (layout.two_lines) {
    lines.push_back(heading.text());
    heading = view_line(screen, width);
  }
  add_numbers(heading, layout, layout.two_lines ? 0 : layout.name, headings, text_style::faint);
  lines.push_back(heading.text());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    view_line line(screen, width);
    const std::size_t name_width = layout.two_lines ? width : layout.name;
    line.add(cut_to_width(rows[i].name, name_width, words.keep_end, screen));
    if (layout.two_lines) {
      lines.push_back(line.text());
      line = view_line(screen, width);
    }
    add_numbers(line, layout, layout.two_lines ? 0 : layout.name, numbers[i]);
    lines.push_back(line.text());
  }
}

void add_note(std::vector<std::string>& lines, const std::string& note, const text_screen& screen) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < note.size();) {
    const std::size_t end = std::min(note.find(' ', at), note.size());
    words.push_back(note.substr(at, end - at));
    at = end + 1;
  }
  add_wrapped(lines, words, screen, screen.columns, text_style::faint, 0);
}

void add_named_table(std::vector<std::string>& lines, const view_report& view, bool nfs,
                     const text_screen& screen) {
  const named_figures& table = nfs ? view.totals.nfs_counters : view.totals.file_counters;
  const counter_table& names = nfs ? view.stats.nfs_counters : view.stats.file_counters;
  std::size_t left_out = 0;
  std::vector<table_row> rows;
  for (const std::size_t slot : ranked_slots(table, view.top, left_out)) {
    const std::uint64_t count = table.total_of(slot);
    rows.push_back(
        {shown_text(names.slots[slot].name, screen), count, counter_share(view.totals, count)});
  }
  const std::string_view title = nfs ? "NFS counters" : "File counters";
  lines.emplace_back();
  if (rows.empty()) {
    add_note(lines, std::string("No ") + (nfs ? "NFS" : "file") + " counters in this report.",
             screen);
    return;
  }
  add_table(lines, {title, true}, rows, view.totals.covered_seconds, screen);
  if (left_out > 0) {
    add_note(lines,
             std::to_string(left_out) + (left_out == 1 ? " more counter" : " more counters") +
                 " left out by --top.",
             screen);
  }
}

}  // namespace

void add_totals(std::vector<std::string>& lines, const view_report& view,
                const text_screen& screen) {
  const figures& totals = view.totals;
  const std::uint64_t rpc = rpc_packets(totals);
  const std::uint64_t nfs = nfs_packets(totals);
  const std::vector<table_row> rows = {
      {"network", totals.network_packets, std::nullopt},
      {"to host", totals.host_packets, std::nullopt},
      {"dropped", totals.dropped_packets, std::nullopt},
      {"RPC traffic", rpc, category_share(totals, rpc)},
      {"NFS traffic", nfs, category_share(totals, nfs)},
  };
  add_table(lines, {"Packets"}, rows, totals.covered_seconds, screen);
}

void add_counter_tables(std::vector<std::string>& lines, const view_report& view,
                        const text_screen& screen) {
  const figures& totals = view.totals;
  std::vector<table_row> rows;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    if (totals.categories[i] == 0) continue;
    rows.push_back({shown_text(view.stats.packet_counters[i].name, screen), totals.categories[i],
                    category_share(totals, totals.categories[i])});
  }
  lines.emplace_back();
  if (rows.empty()) {
    add_note(lines, "No category counted a packet.", screen);
  } else {
    add_table(lines, {"Categories"}, rows, totals.covered_seconds, screen);
    const std::size_t none = PACKET_COUNTER_COUNT - rows.size();
    if (none > 0) {
      add_note(lines,
               std::to_string(none) + (none == 1 ? " other category" : " other categories") +
                   " counted no packets.",
               screen);
    }
  }
  add_named_table(lines, view, true, screen);
  add_named_table(lines, view, false, screen);
}

}  // namespace rpcsight
