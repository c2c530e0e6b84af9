#include "export/write/page/chart_data.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "export/text/numbers.h"
#include "export/text/text.h"

namespace rpcsight {

namespace {

// The RPC categories of the second chart: NFS Read and NFS Write first.
constexpr std::array<std::size_t, 8> RPC_CATEGORIES = {2, 3, 0, 1, 4, 5, 6, 7};

// The charts of one report, written one after another.
class chart_writer {
 public:
  chart_writer(const page_template& page, const chart_sources& report, report_charts& out)
      : page_(page), report_(report), out_(out) {}

  // One chart of `labels`, whose values at each point `values_of` gives;
  // with `rest`, its last line adds up the counters not shown on their own.
  template <class values_of_point>
  void chart(const std::string& name, std::string_view title, const std::string& unit,
             const std::vector<std::string>& labels, bool rest, values_of_point&& values_of);
  // The chart of a table's TOP_COUNTERS counters by the report's counts,
  // and the rest as one; none for a table that names no counter.
  void counter_chart(const std::string& name, std::string_view title, const std::string& unit,
                     const named_figures& table, const counter_table& names,
                     std::vector<std::uint64_t> chart_point::*counts);

 private:
  // The chart's place, and its data up to its values.
  void begin_chart(const std::string& name, std::string_view title, const std::string& unit,
                   const std::vector<std::string>& labels, bool rest);

  const page_template& page_;
  const chart_sources& report_;
  report_charts& out_;
  bool empty_ = true;  // no chart in the data yet
};

void chart_writer::begin_chart(const std::string& name, std::string_view title,
                               const std::string& unit, const std::vector<std::string>& labels,
                               bool rest) {
  const std::string chart_id = report_.id + "-" + name;
  page_.fill(out_.places, "chart", {{"id", chart_id}, {"title", title}, {"unit", unit}});
  std::string& data = out_.data;
  data += empty_ ? "{\"id\":\"" : ",{\"id\":\"";
  empty_ = false;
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
  data += rest ? "],\"rest\":true,\"values\":[" : "],\"values\":[";
}

template <class values_of_point>
void chart_writer::chart(const std::string& name, std::string_view title, const std::string& unit,
                         const std::vector<std::string>& labels, bool rest,
                         values_of_point&& values_of) {
  begin_chart(name, title, unit, labels, rest);
  std::string& data = out_.data;
  bool first_row = true;
  std::vector<std::uint64_t> row;
  report_.points.for_each_shown([&](wall_seconds, const chart_point& p) {
    row.clear();
    values_of(p, row);
    data += first_row ? "[" : ",[";
    first_row = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) data += ',';
      append_count(data, row[i]);
    }
    data += ']';
  });
  data += "]}";
}

void chart_writer::counter_chart(const std::string& name, std::string_view title,
                                 const std::string& unit, const named_figures& table,
                                 const counter_table& names,
                                 std::vector<std::uint64_t> chart_point::*counts) {
  // The highest, drawn in the order their names first appeared, so that a
  // counter keeps its line's colour however the counts change.
  const std::size_t limit = std::min(TOP_COUNTERS, report_.top.value_or(TOP_COUNTERS));
  std::vector<std::size_t> top;
  const bool rest = select_slots(table, limit, top) > limit;
  if (top.empty()) return;
  std::sort(top.begin(), top.end());
  std::vector<std::string> labels;
  labels.reserve(top.size() + 1);
  for (std::size_t slot : top) labels.push_back(names.slots[slot].name);
  if (rest) labels.emplace_back("other");
  chart(name, title, unit, labels, rest,
        [&](const chart_point& p, std::vector<std::uint64_t>& row) {
          const std::vector<std::uint64_t>& of_point = p.*counts;
          std::uint64_t others = 0;
          for (std::size_t slot = 0; slot < of_point.size(); ++slot) {
            if (std::find(top.begin(), top.end(), slot) == top.end()) others += of_point[slot];
          }
          for (std::size_t slot : top) row.push_back(slot < of_point.size() ? of_point[slot] : 0);
          if (rest) row.push_back(others);
        });
}

// The report's charts, into the data after its times.
void append_charts(const page_template& page, const chart_sources& report, report_charts& out) {
  chart_writer charts(page, report, out);
  const std::string packets_unit = "packets per " + report.per_point;
  charts.chart("packets", "Packets", packets_unit, {"network", "to host", "dropped"}, false,
               [](const chart_point& p, std::vector<std::uint64_t>& row) {
                 row.assign(p.packets.begin(), p.packets.end());
               });
  std::vector<std::string> rpc_labels;
  rpc_labels.reserve(RPC_CATEGORIES.size());
  for (std::size_t category : RPC_CATEGORIES) {
    rpc_labels.emplace_back(report.stats.packet_counters[category].name);
  }
  charts.chart("rpc", "RPC traffic", packets_unit, rpc_labels, false,
               [](const chart_point& p, std::vector<std::uint64_t>& row) {
                 for (std::size_t category : RPC_CATEGORIES) row.push_back(p.categories[category]);
               });
  const std::string calls_unit = "calls per " + report.per_point;
  charts.counter_chart("nfs", "NFS counters", calls_unit, report.totals.nfs_counters,
                       report.stats.nfs_counters, &chart_point::nfs_counters);
  charts.counter_chart("files", "File counters", calls_unit, report.totals.file_counters,
                       report.stats.file_counters, &chart_point::file_counters);
}

}  // namespace

// {"report":1,"id":"r1","bucket_seconds":3600,"times":["2026-12-18T12:00:00",...],
//  "partial":[0,...],"charts":[{"id":"r1-packets","title":"Packets","unit":"packets per hour",
//             "labels":["network",...],"values":[[10,8,0],...]},...]}
// with "bucket_months" for a width in months, "partial" the places in
// "times" of the points that the log begins or ends inside, and "rest":true
// for a chart whose last line adds up the counters not shown on their own.
report_charts charts_of_report(const page_template& page, const chart_sources& report) {
  const point_width& width = report.points.width();
  report_charts charts;
  std::string& data = charts.data;
  data = "{\"report\":" + report.number + ",\"id\":\"" + report.id +
         "\",\"bucket_seconds\":" + (width.seconds != 0 ? std::to_string(width.seconds) : "null");
  if (width.months != 0) data += ",\"bucket_months\":" + std::to_string(width.months);
  data += ",\"times\":[";
  bool first = true;
  report.points.for_each_shown([&](wall_seconds start, const chart_point&) {
    data += first ? "\"" : ",\"";
    first = false;
    append_iso_time(data, start);
    data += '"';
  });
  data += "],\"partial\":[";
  first = true;
  for (std::size_t index : report.partial) {
    if (!first) data += ',';
    first = false;
    data += std::to_string(index);
  }
  data += "],\"charts\":[";
  if (report.points.shown_count() >= 2) append_charts(page, report, charts);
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
