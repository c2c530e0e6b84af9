/*
 * Gathers an export's figures into points over time and turns them into one HTML page. Closed
 * buckets go into kept_, which outlives a single report, and are merged into wider points when
 * they grow too many. For a report, begin_report() takes the totals, bucket() the bucket still
 * open or the undated rest, and end_report() joins these with a copy of kept_ to append a section
 * to sections_ and a JSON object to data_. Both strings grow from report to report until
 * end_document() fills the page template with them and writes it out in one piece.
 */
#include "export/html_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>

#include "export/text.h"
#include "report/report.h"

#ifndef RPCSIGHT_VERSION
// Must be a string literal: end_document() joins it to the text before it at compile time.
#define RPCSIGHT_VERSION "0"
#endif

namespace rpcsight {

namespace {

// The widths a page chooses from, each a whole number of the one before,
// so that points merge exactly into the next when there are too many.
constexpr std::array<wall_seconds, 12> LADDER = {10,    30,    60,    300,   600,   1800,
                                                 3600,  10800, 21600, 43200, 86400, 604800};

// The RPC categories of the second chart: NFS Read and NFS Write first.
constexpr std::array<std::size_t, 8> RPC_CATEGORIES = {2, 3, 0, 1, 4, 5, 6, 7};

// Uses the largest unit that divides the width with nothing left over: 10800 gives "3 hours",
// while 5400 is no whole number of hours and gives "90 minutes". A width of 0 would come out as "0
// weeks", so callers test for it first.
std::string width_text(wall_seconds width) {
  struct unit {
    wall_seconds seconds;
    const char* one;
    const char* many;
  };
  static const unit units[] = {{604800, "week", "weeks"}, {86400, "day", "days"},
                               {3600, "hour", "hours"},   {60, "minute", "minutes"},
                               {1, "second", "seconds"}};
  for (const unit& u : units) {
    if (width % u.seconds == 0) {
      const wall_seconds n = width / u.seconds;
      return std::to_string(n) + " " + (n == 1 ? u.one : u.many);
    }
  }
  return std::to_string(width) + " seconds";
}

// "2026-12-18 12:00:00"
std::string shown_time(wall_seconds time) {
  std::string iso;
  append_iso_time(iso, time);
  // The date takes the first ten characters, so index 10 is the separator between date and time.
  iso[10] = ' ';
  return iso;
}

std::string html(std::string_view bytes) {
  std::string out;
  append_html_text(out, bytes);
  return out;
}

std::string percent(float share) {
  // Room for any finite float: the largest has 39 digits before the point, to which come a sign,
  // the percent sign and the end mark.
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(share));
  return text;
}

// Adds a table's totals slot by slot. The vector only grows, with zeros for new slots, so an index
// means the same counter in every point even when names turn up later in the log. The sums are
// unsigned and wrap, which also adds counts that stand for negative numbers correctly.
void add_counts(std::vector<std::uint64_t>& into, const named_figures& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) {
    if (part.named(slot)) into[slot] += part[slot].total;
  }
}

// The same sum for two points already gathered, where a slot that was never named holds 0 and
// needs no test.
void merge(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& part) {
  if (into.size() < part.size()) into.resize(part.size());
  for (std::size_t slot = 0; slot < part.size(); ++slot) into[slot] += part[slot];
}

}  // namespace

void append_script_json_string(std::string& out, std::string_view bytes) {
  std::string json;
  append_json_string(json, bytes);
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The separator is three bytes long: two are skipped here and the third by the loop's own
      // step.
      i += 2;
    } else {
      out += c;
    }
  }
}

html_writer::html_writer(output& out, writer_settings settings, bucket_kind bucket,
                         bool chosen_bucket)
    : export_writer(out, std::move(settings)),
      template_(PAGE_HTML),
      chosen_(chosen_bucket),
      width_(chosen_bucket ? bucket_width(bucket) : LADDER[0]) {}

// Adds one bucket's figures to the point its start falls in, creating the point if need be. The
// points in `into` must already have the width width_, or points of two widths would mix. With a
// width of 0 the start itself is the key, so buckets with equal starts share a point.
void html_writer::add_to(points& into, wall_seconds start, const figures& part) const {
  point& p = into[width_ != 0 ? bucket_start(start, width_) : start];
  // Added as unsigned so that an overflow wraps, since signed overflow is undefined.
  p.entries = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.entries) +
                                        static_cast<std::uint32_t>(part.entries));
  p.packets[0] += part.network_packets;
  p.packets[1] += part.host_packets;
  p.packets[2] += part.dropped_packets;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) p.categories[i] += part.categories[i];
  add_counts(p.nfs_counters, part.nfs_counters);
  add_counts(p.file_counters, part.file_counters);
}

// Climbs the ladder one width at a time and regroups the points after each step: 501 points in a
// row at 10 seconds become 167 or 168 at 30 seconds, and the loop ends. At the last width it stops
// however many points are left. ladder_ and width_ move together and describe the points in
// `into`, so a caller that thins a copy must put both back.
void html_writer::thin(points& into) {
  while (!chosen_ && into.size() > MAX_POINTS && ladder_ + 1 < LADDER.size()) {
    width_ = LADDER[++ladder_];
    points coarser;
    for (auto& [start, p] : into) {
      point& q = coarser[bucket_start(start, width_)];
      q.entries = static_cast<std::int32_t>(static_cast<std::uint32_t>(q.entries) +
                                            static_cast<std::uint32_t>(p.entries));
      for (std::size_t i = 0; i < 3; ++i) q.packets[i] += p.packets[i];
      for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) q.categories[i] += p.categories[i];
      merge(q.nfs_counters, p.nfs_counters);
      merge(q.file_counters, p.file_counters);
    }
    into = std::move(coarser);
  }
}

void html_writer::bucket_closed(const bucket_info& bucket, const figures& part,
                                const log_stats& /*stats*/) {
  // Without a date there is no place on the time axis.
  if (!bucket.dated) return;
  add_to(kept_, bucket.start, part);
  thin(kept_);
}

void html_writer::buckets_dropped() {
  // With no points left, the width can start again from the finest. A width that was asked for
  // stays.
  kept_.clear();
  if (!chosen_) {
    ladder_ = 0;
    width_ = LADDER[0];
  }
}

void html_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  // Report and totals are copied, but the stats are held by pointer and must live until
  // end_report() has run. The open bucket and the undated flag belong to one report and are
  // cleared, or the next one would show them too; kept_ is left alone.
  report_ = report;
  totals_ = totals;
  stats_ = &stats;
  open_bucket_.reset();
  undated_ = false;
}

void html_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats&) {
  if (!bucket.dated) {
    undated_ = !part.empty();
  } else {
    // Holds its own copy of the figures until end_report(), and replaces a dated bucket given
    // earlier for the same report.
    open_bucket_.emplace(bucket.start, part);
  }
}

void html_writer::end_report() {
  // The bucket still open belongs to this report too, and may go on after
  // it: it is added to a copy.
  points shown = kept_;
  const wall_seconds kept_width = width_;
  const std::size_t kept_ladder = ladder_;
  if (open_bucket_) add_to(shown, open_bucket_->first, open_bucket_->second);
  thin(shown);
  write_section(shown);
  // Thinning the copy may have widened width_ and ladder_, while kept_ still has the old width.
  // They are put back only now because write_section() reads width_ for its labels.
  width_ = kept_width;
  ladder_ = kept_ladder;
}

void html_writer::write_section(const points& shown) {
  const log_stats& stats = *stats_;
  const std::string number = std::to_string(report_.number);
  const std::string id = "r" + number;

  // The header.
  std::string hosts;
  // The names come from the log and are escaped once, here; the result serves both the section and
  // the page title.
  if (report_.packets_from.empty() && report_.packets_to.empty()) {
    hosts = "no host lines in the log";
  } else {
    hosts = html(report_.packets_from) + " \xE2\x86\x92 " + html(report_.packets_to);
  }
  const std::string span = report_.first_date && report_.last_date
                               ? shown_time(*report_.first_date) + " to " +
                                     shown_time(*report_.last_date)
                               : "no dates";
  std::string bucket;
  if (width_ != 0) {
    bucket = width_text(width_);
  } else if (!shown.empty()) {
    bucket = "entry";
  }

  // What the page cannot show, in words.
  std::string notes;
  auto note = [&](const char* text) { template_.fill(notes, "note", {{"text", text}}); };
  if (totals_.entries == 0) note("This report has no entries.");
  if (shown.empty()) {
    note("This report has no dated entries, so there is nothing to draw over time.");
  } else if (shown.size() == 1) {
    note("This report has a single dated bucket, so there is nothing to draw over time.");
  }
  if (undated_) {
    note("Figures read outside any entry, or in entries without a readable date, are in the "
         "tables but not in the charts.");
  }

  // The charts: their places here, their data in the page's JSON.
  std::string charts;
  // A null bucket_seconds tells the script that points have no common width. The times come from a
  // map, so they are in ascending order.
  std::string data = "{\"report\":" + number + ",\"id\":\"" + id + "\",\"bucket_seconds\":" +
                     (width_ != 0 ? std::to_string(width_) : "null") + ",\"times\":[";
  bool first = true;
  for (const auto& [start, p] : shown) {
    data += first ? "\"" : ",\"";
    first = false;
    append_iso_time(data, start);
    data += '"';
  }
  data += "],\"charts\":[";
  bool first_chart = true;
  auto chart = [&](const std::string& name, const char* title, const std::string& unit,
                   const std::vector<std::string>& labels, bool rest, auto&& values_of) {
    // The same id, such as "r3-packets", goes into the chart's place in the HTML and into its JSON
    // object, and ties the two together.
    const std::string chart_id = id + "-" + name;
    template_.fill(charts, "chart", {{"id", chart_id}, {"title", title}, {"unit", unit}});
    data += first_chart ? "{\"id\":\"" : ",{\"id\":\"";
    first_chart = false;
    data += chart_id;
    data += "\",\"title\":";
    append_script_json_string(data, title);
    data += ",\"unit\":";
    append_script_json_string(data, unit);
    data += ",\"labels\":[";
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i != 0) data += ',';
      append_script_json_string(data, labels[i]);
    }
    // "rest" is written only when the last label is the sum of the counters not shown by name.
    data += rest ? "],\"rest\":true,\"values\":[" : "],\"values\":[";
    bool first_row = true;
    std::vector<std::uint64_t> row;
    // Walks the same points as the loop that wrote the times, so row n belongs to time n.
    // values_of must append one value per label, in the labels' order.
    for (const auto& [start, p] : shown) {
      row.clear();
      values_of(p, row);
      data += first_row ? "[" : ",[";
      first_row = false;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != 0) data += ',';
        append_count(data, row[i]);
      }
      data += ']';
    }
    data += "]}";
  };
  // The top counters of a table by the report's counts, the rest as one.
  auto top_of = [&](const named_figures& table, const counter_table& names,
                    std::vector<std::size_t>& top, std::vector<std::string>& labels) {
    std::vector<std::size_t> slots;
    for (std::size_t slot = 0; slot < table.size(); ++slot) {
      if (table.named(slot)) slots.push_back(slot);
    }
    // Counts are compared as signed, so one past 2^63 ranks as negative. The sort is stable, so of
    // equal counts the lower slot comes first and is the one kept at the cut.
    std::stable_sort(slots.begin(), slots.end(), [&](std::size_t a, std::size_t b) {
      return static_cast<std::int64_t>(table[a].total) > static_cast<std::int64_t>(table[b].total);
    });
    // Has to be read before the resize. With 12 named counters, 10 keep their names and "other"
    // becomes the 11th label; with exactly 10 there is no "other".
    const bool other = slots.size() > TOP_COUNTERS;
    slots.resize(std::min(slots.size(), TOP_COUNTERS));
    // In the tables' order, the order the names first appeared.
    std::sort(slots.begin(), slots.end());
    top = slots;
    for (std::size_t slot : top) labels.push_back(names.slots[slot].name);
    if (other) labels.emplace_back("other");
    return other;
  };
  auto named_values = [](const std::vector<std::uint64_t>& counts,
                         const std::vector<std::size_t>& top, bool other,
                         std::vector<std::uint64_t>& row) {
    std::uint64_t rest = 0;
    for (std::size_t slot = 0; slot < counts.size(); ++slot) {
      if (std::find(top.begin(), top.end(), slot) == top.end()) rest += counts[slot];
    }
    // A point's vector ends at the highest slot it has seen. With counts {5, 7} and slots 0, 1 and
    // 4 on top, the row is 5, 7, 0.
    for (std::size_t slot : top) row.push_back(slot < counts.size() ? counts[slot] : 0);
    if (other) row.push_back(rest);
  };
  // What one point holds: the calls of an hour, of 10 seconds, of an entry.
  const std::string per = width_ == 0 ? "entry" : width_text(width_);
  // Drops a leading "1 ": "1 hour" gives "packets per hour", while "10 seconds" and "entry" stay
  // whole.
  const std::string per_point = per.rfind("1 ", 0) == 0 ? per.substr(2) : per;
  // With fewer points the report still gets its JSON object, with an empty list of charts, and a
  // note above says why.
  if (shown.size() >= 2) {
    chart("packets", "Packets", "packets per " + per_point, {"network", "to host", "dropped"},
          false, [](const point& p, std::vector<std::uint64_t>& row) {
            row.assign(std::begin(p.packets), std::end(p.packets));
          });
    std::vector<std::string> rpc_labels;
    rpc_labels.reserve(RPC_CATEGORIES.size());
    for (std::size_t category : RPC_CATEGORIES) {
      rpc_labels.emplace_back(stats.packet_counters[category].name);
    }
    chart("rpc", "RPC traffic", "packets per " + per_point, rpc_labels, false,
          [](const point& p, std::vector<std::uint64_t>& row) {
            for (std::size_t category : RPC_CATEGORIES) row.push_back(p.categories[category]);
          });
    // Both tables go through the same steps; the member pointer picks the matching counts out of
    // each point.
    for (const auto& [name, title, table, names, of] :
         {std::tuple{"nfs", "NFS counters", &totals_.nfs_counters, &stats.nfs_counters,
                     &point::nfs_counters},
          std::tuple{"files", "File counters", &totals_.file_counters, &stats.file_counters,
                     &point::file_counters}}) {
      std::vector<std::size_t> top;
      std::vector<std::string> labels;
      const bool other = top_of(*table, *names, top, labels);
      // A table without named counters gets no chart here; its place among the tables holds a
      // sentence instead.
      if (top.empty()) continue;
      chart(name, title, "calls per " + per_point, labels, other,
            [&, of = of](const point& p, std::vector<std::uint64_t>& row) {
              named_values(p.*of, top, other, row);
            });
    }
  }
  data += "]}";
  // Only separates the reports' objects; end_document() adds the brackets around them.
  if (!data_.empty()) data_ += ',';
  data_ += data;

  // The report's own tables.
  std::string category_rows;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    template_.fill(category_rows, "category_row",
                   {{"name", html(stats.packet_counters[i].name)},
                    {"count", with_separators(totals_.categories[i])},
                    {"share", percent(category_share(totals_, totals_.categories[i]))}});
  }
  std::string legend;
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    template_.fill(legend, "procedure_key",
                   {{"index", std::to_string(k)}, {"key", PROCEDURE_KEYS[k]}});
  }
  auto table_of = [&](const named_figures& table, const counter_table& names, const char* title,
                      const char* kind, const char* none) {
    std::string out;
    const std::vector<std::size_t> slots = shown_slots(table);
    if (slots.empty()) {
      template_.fill(out, "empty_table", {{"title", title}, {"text", none}});
      return out;
    }
    std::string rows;
    for (std::size_t slot : slots) {
      const counter_counts& counts = table[slot];
      // The bar is divided by the sum of the positive procedure counts, not by the counter's
      // total, so that its parts fill it. Counts of 30, 10 and -5 give 40 calls and parts of 75.00
      // and 25.00.
      std::uint64_t calls = 0;
      for (std::uint64_t count : counts.proc_counts) {
        if (static_cast<std::int64_t>(count) > 0) calls += count;
      }
      std::string bar, cells;
      for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
        const std::uint64_t count = counts.proc_counts[k];
        const std::string shown_count = with_separators(count);
        template_.fill(cells, "procedure_cell",
                       {{"index", std::to_string(k)}, {"key", PROCEDURE_KEYS[k]},
                        {"count", shown_count}});
        // The cell is already written, so a zero or negative count is still listed but has no part
        // in the bar. Past this test `calls` includes a positive count, so the division below is
        // never by zero.
        if (static_cast<std::int64_t>(count) <= 0) continue;
        char part[32];
        std::snprintf(part, sizeof part, "%.2f",
                      100.0 * static_cast<double>(count) / static_cast<double>(calls));
        template_.fill(bar, "procedure_part",
                       {{"index", std::to_string(k)}, {"key", PROCEDURE_KEYS[k]},
                        {"count", shown_count}, {"percent", part}});
      }
      template_.fill(rows, "counter_row",
                     {{"name", html(names.slots[slot].name)},
                      {"count", with_separators(counts.total)},
                      {"share", percent(counter_share(totals_, counts.total))},
                      {"bar", bar},
                      {"procedures", cells}});
    }
    template_.fill(out, "counter_table",
                   {{"title", title}, {"kind", kind}, {"rows", rows}, {"legend", legend}});
    return out;
  };
  const std::string nfs_table = table_of(totals_.nfs_counters, stats.nfs_counters, "NFS counters",
                                         "nfs", "No NFS counters in this report.");
  const std::string file_table = table_of(totals_.file_counters, stats.file_counters,
                                          "File counters", "file",
                                          "No file counters in this report.");

  template_.fill(sections_, "report",
                 {{"number", number},
                  {"id", id},
                  {"hosts", hosts},
                  {"span", span},
                  {"entries", with_separators(static_cast<std::uint64_t>(
                                  static_cast<std::int64_t>(totals_.entries)))},
                  {"network", with_separators(totals_.network_packets)},
                  {"to_host", with_separators(totals_.host_packets)},
                  {"dropped", with_separators(totals_.dropped_packets)},
                  {"bucket", bucket},
                  {"notes", notes},
                  {"charts", charts},
                  {"category_rows", category_rows},
                  {"nfs_table", nfs_table},
                  {"file_table", file_table}});
  // Set anew by each report, so a page with several is titled after the last.
  title_ = "rpcsight report: " + hosts;
}

void html_writer::end_document() {
  std::string page;
  // Stays valid JSON when there were no reports: the list is then empty.
  const std::string data = "{\"reports\":[" + data_ + "]}";
  template_.fill(page, "page",
                 {{"title", title_},
                  {"dygraphs_css", DYGRAPHS_CSS},
                  {"page_css", PAGE_CSS},
                  {"reports", sections_},
                  {"data", data},
                  {"dygraphs_js", DYGRAPHS_JS},
                  {"page_js", PAGE_JS},
                  {"version", "rpcsight-export " RPCSIGHT_VERSION}});
  out_.write(page);
}

}  // namespace rpcsight
