// The charts' data of a report's section, as JSON for the page's script,
// and their places in the section (chart_data.h).
#include "export/write/page/chart_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "export/text/numbers.h"
#include "export/text/text.h"

namespace rpcsight {

namespace {

// The RPC categories of their chart: NFS Read and NFS Write first.
constexpr std::array<std::size_t, 8> RPC_CATEGORIES = {2, 3, 0, 1, 4, 5, 6, 7};

// A line of a chart: its name, its count at a point, and its peak.
struct chart_series {
  std::string label;
  std::function<std::uint64_t(const point_counts&)> count;
  const peak* best = nullptr;  // the model's, where the points are its buckets
};

// How a chart is drawn: its lines on one scale, or a panel each.
enum class chart_kind { lines, panels };

void append_rate_or_null(std::string& out, std::uint64_t count, std::int64_t covered_seconds) {
  if (const std::optional<double> rate = rate_of(count, covered_seconds)) {
    append_rate(out, *rate);
  } else {
    out += "null";
  }
}

// The charts of one report, written one after another.
class chart_writer {
 public:
  chart_writer(const page_template& page, const chart_sources& report, report_charts& out,
               const std::vector<std::pair<wall_seconds, std::int32_t>>& shown)
      : page_(page), report_(report), out_(out), shown_(shown) {}

  // One chart of `series`; with `rest` more counters than it shows, its
  // last adds those up.
  void chart(const std::string& name, std::string_view title, std::string_view unit,
             chart_kind kind, const std::vector<chart_series>& series, std::size_t rest = 0);
  // The chart of a table's TOP_COUNTERS counters by the report's counts,
  // and the rest as one; none for a table that names no counter.
  void counter_chart(const std::string& name, std::string_view title, const named_figures& table,
                     const counter_table& names, std::vector<std::uint64_t> point_counts::*counts,
                     const peak& (peak_table::*peak_of)(std::size_t) const);

 private:
  void begin_chart(const std::string& name, std::string_view title, std::string_view unit,
                   chart_kind kind, const std::vector<chart_series>& series, std::size_t rest);
  // "values", the counts at each point, and "rates", their rates.
  void append_points(const std::vector<chart_series>& series);
  // "earlier", the rates of the buckets compared, null at a point where
  // none was found.
  void append_earlier(const std::vector<chart_series>& series);
  // "peaks": where the model's peak of each series is drawn and its rate,
  // or null where it is no point of a single bucket.
  void append_peaks(const std::vector<chart_series>& series);

  const page_template& page_;
  const chart_sources& report_;
  report_charts& out_;
  // The start of each point shown and the buckets it holds.
  const std::vector<std::pair<wall_seconds, std::int32_t>>& shown_;
  bool empty_ = true;  // no chart in the data yet
};

void chart_writer::begin_chart(const std::string& name, std::string_view title,
                               std::string_view unit, chart_kind kind,
                               const std::vector<chart_series>& series, std::size_t rest) {
  const std::string chart_id = report_.id + "-" + name;
  const std::string_view kind_name = kind == chart_kind::panels ? "panels" : "lines";
  page_.fill(out_.places, "chart",
             {{"id", chart_id}, {"title", title}, {"unit", unit}, {"kind", kind_name}});
  std::string& data = out_.data;
  data += empty_ ? "{\"id\":\"" : ",{\"id\":\"";
  empty_ = false;
  data += chart_id;
  data += "\",\"title\":";
  append_script_json_string(data, title);
  data += ",\"unit\":";
  append_script_json_string(data, unit);
  data += ",\"kind\":\"";
  data += kind_name;
  data += "\",\"labels\":[";
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (i != 0) data += ',';
    append_script_json_string(data, series[i].label);
  }
  data += ']';
  if (rest != 0) data += ",\"rest\":true,\"rest_count\":" + std::to_string(rest);
}

void chart_writer::append_points(const std::vector<chart_series>& series) {
  std::string& data = out_.data;
  std::string rates = ",\"rates\":[";
  data += ",\"values\":[";
  bool first = true;
  report_.points.for_each_shown([&](wall_seconds, const chart_point& p) {
    data += first ? "[" : ",[";
    rates += first ? "[" : ",[";
    first = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (i != 0) {
        data += ',';
        rates += ',';
      }
      const std::uint64_t count = series[i].count(p);
      append_count(data, count);
      append_rate_or_null(rates, count, p.covered_seconds);
    }
    data += ']';
    rates += ']';
  });
  data += ']';
  data += rates;
  data += ']';
}

void chart_writer::append_earlier(const std::vector<chart_series>& series) {
  std::string& data = out_.data;
  data += ",\"earlier\":[";
  bool first = true;
  report_.points.for_each_shown([&](wall_seconds, const chart_point& p) {
    if (!first) data += ',';
    first = false;
    if (!p.earlier) {
      data += "null";
      return;
    }
    data += '[';
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (i != 0) data += ',';
      append_rate_or_null(data, series[i].count(*p.earlier), p.earlier->covered_seconds);
    }
    data += ']';
  });
  data += ']';
}

void chart_writer::append_peaks(const std::vector<chart_series>& series) {
  std::string& data = out_.data;
  data += ",\"peaks\":[";
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (i != 0) data += ',';
    const peak* best = series[i].best;
    const std::optional<double> rate = best != nullptr ? best->rate() : std::nullopt;
    const auto point = std::find_if(shown_.begin(), shown_.end(), [&](const auto& shown) {
      return rate && shown.first == best->bucket.start && shown.second == 1;
    });
    if (point == shown_.end()) {
      data += "null";
      continue;
    }
    data += "{\"point\":";
    data += std::to_string(point - shown_.begin());
    data += ",\"rate\":";
    append_rate(data, *rate);
    data += '}';
  }
  data += ']';
}

void chart_writer::chart(const std::string& name, std::string_view title, std::string_view unit,
                         chart_kind kind, const std::vector<chart_series>& series,
                         std::size_t rest) {
  begin_chart(name, title, unit, kind, series, rest);
  append_points(series);
  if (report_.compare != 0) append_earlier(series);
  if (report_.peaks != nullptr) append_peaks(series);
  out_.data += '}';
}

void chart_writer::counter_chart(const std::string& name, std::string_view title,
                                 const named_figures& table, const counter_table& names,
                                 std::vector<std::uint64_t> point_counts::*counts,
                                 const peak& (peak_table::*peak_of)(std::size_t) const) {
  // The highest, in the order their names first appeared, so that a
  // counter keeps its place however the counts change.
  const std::size_t limit = std::min(TOP_COUNTERS, report_.top.value_or(TOP_COUNTERS));
  std::vector<std::size_t> top;
  const std::size_t named = select_slots(table, limit, top);
  const bool rest = named > limit;
  if (top.empty()) return;
  std::sort(top.begin(), top.end());
  std::vector<chart_series> series;
  series.reserve(top.size() + 1);
  for (std::size_t slot : top) {
    series.push_back({names.slots[slot].name,
                      [slot, counts](const point_counts& p) {
                        const std::vector<std::uint64_t>& of_point = p.*counts;
                        return slot < of_point.size() ? of_point[slot] : 0;
                      },
                      report_.peaks != nullptr ? &(report_.peaks->*peak_of)(slot) : nullptr});
  }
  if (rest) {
    series.push_back({"other",
                      [top, counts](const point_counts& p) {
                        const std::vector<std::uint64_t>& of_point = p.*counts;
                        std::uint64_t others = 0;
                        for (std::size_t slot = 0; slot < of_point.size(); ++slot) {
                          if (!std::binary_search(top.begin(), top.end(), slot)) {
                            others += of_point[slot];
                          }
                        }
                        return others;
                      },
                      nullptr});
  }
  chart(name, title, "calls per second", chart_kind::panels, series, rest ? named - limit : 0);
}

const peak* peak_or_null(const chart_sources& report, std::size_t series) {
  return report.peaks != nullptr ? &report.peaks->of_series(series) : nullptr;
}

// The report's charts, into the data after its times.
void append_charts(const page_template& page, const chart_sources& report, report_charts& out,
                   const std::vector<std::pair<wall_seconds, std::int32_t>>& shown) {
  chart_writer charts(page, report, out, shown);
  constexpr std::string_view PACKETS = "packets per second";
  charts.chart("packets", "Packets", PACKETS, chart_kind::lines,
               {{"network", [](const point_counts& p) { return p.packets[0]; },
                 peak_or_null(report, PACKET_SERIES)},
                {"to host", [](const point_counts& p) { return p.packets[1]; },
                 peak_or_null(report, PACKET_SERIES + 1)}});
  charts.chart("dropped", "Dropped packets", PACKETS, chart_kind::lines,
               {{"dropped", [](const point_counts& p) { return p.packets[2]; },
                 peak_or_null(report, PACKET_SERIES + 2)}});
  std::vector<chart_series> rpc;
  rpc.reserve(RPC_CATEGORIES.size());
  for (std::size_t category : RPC_CATEGORIES) {
    rpc.push_back({std::string(report.stats.packet_counters[category].name),
                   [category](const point_counts& p) { return p.categories[category]; },
                   peak_or_null(report, CATEGORY_SERIES + category)});
  }
  charts.chart("rpc", "RPC traffic", PACKETS, chart_kind::panels, rpc);
  charts.counter_chart("nfs", "NFS counters", report.totals.nfs_counters, report.stats.nfs_counters,
                       &point_counts::nfs_counters, &peak_table::of_nfs_counter);
  charts.counter_chart("files", "File counters", report.totals.file_counters,
                       report.stats.file_counters, &point_counts::file_counters,
                       &peak_table::of_file_counter);
}

void append_list(std::string& data, const std::vector<std::size_t>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) data += ',';
    data += std::to_string(list[i]);
  }
}

}  // namespace

// {"report":1,"id":"r1","bucket_seconds":3600,"times":["2026-12-18T12:00:00",...],
//  "covered":[3600,...],"partial":[0,...],"compare_seconds":86400,
//  "charts":[{"id":"r1-packets","title":"Packets","unit":"packets per second",
//             "kind":"lines","labels":["network",...],"values":[[10,8],...],
//             "rates":[[0.0027,0.0022],...],"earlier":[null,[0.0025,0.002],...],
//             "peaks":[{"point":4,"rate":0.0031},null]},...]}
// with "bucket_months" for a width in months, "partial" the places in
// "times" of the points that the log begins or ends inside, "rest":true for
// a chart whose last series adds up the "rest_count" counters not shown on
// their own,
// "compare_seconds" and "earlier" only with --compare, and "peaks" only
// where the points are the model's buckets.
report_charts charts_of_report(const page_template& page, const chart_sources& report) {
  const point_width& width = report.points.width();
  report_charts charts;
  std::string& data = charts.data;
  data = "{\"report\":" + report.number + ",\"id\":\"" + report.id +
         "\",\"bucket_seconds\":" + (width.seconds != 0 ? std::to_string(width.seconds) : "null");
  if (width.months != 0) data += ",\"bucket_months\":" + std::to_string(width.months);
  std::vector<std::pair<wall_seconds, std::int32_t>> shown;
  std::string covered = "],\"covered\":[";
  data += ",\"times\":[";
  report.points.for_each_shown([&](wall_seconds start, const chart_point& p) {
    data += shown.empty() ? "\"" : ",\"";
    if (!shown.empty()) covered += ',';
    shown.emplace_back(start, p.buckets);
    append_iso_time(data, start);
    data += '"';
    covered += std::to_string(p.covered_seconds);
  });
  data += covered;
  data += "],\"partial\":[";
  append_list(data, report.partial);
  data += ']';
  if (report.compare != 0) data += ",\"compare_seconds\":" + std::to_string(report.compare);
  data += ",\"charts\":[";
  if (report.points.shown_count() >= 2) append_charts(page, report, charts, shown);
  data += "]}";
  return charts;
}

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
      i += 2;
    } else {
      out += c;
    }
  }
}

}  // namespace rpcsight
