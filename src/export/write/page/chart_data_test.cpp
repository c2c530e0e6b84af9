// The charts' data: text safe inside a script, the top counters and the
// rest as other, the comparison and the model's peaks.
#include "export/write/page/chart_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

using nlohmann::json;

// A string in the page's data can end neither its <script> element nor,
// in older browsers, the script: the characters that could are escaped.
TEST(AppendScriptJsonString, EscapesWhatCouldEndTheElementOrTheScript) {
  struct row {
    const char* bytes;
    const char* json;
  };
  const row rows[] = {
      {"plain /export/home", R"("plain /export/home")"},
      {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
      {"a & b", R"("a \u0026 b")"},
      {"line\xE2\x80\xA8separator\xE2\x80\xA9paragraph", R"("line\u2028separator\u2029paragraph")"},
      {"caf\xC3\xA9 \xE2\x80\xA6", "\"caf\xC3\xA9 \xE2\x80\xA6\""},
      // Bytes outside valid UTF-8 are text first, as in every format.
      {"\xE2\x80", R"("\\xE2\\x80")"},
      {"quote\" back\\", R"("quote\" back\\x5C")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.json);
    std::string out = "[";
    append_script_json_string(out, r.bytes);
    EXPECT_EQ(out, std::string("[") + r.json);
  }
}

// The NFS counters of the slots [0, named), each with `count(slot)` calls,
// over `covered` seconds.
figures counters(std::size_t named, std::uint64_t (*count)(std::size_t slot),
                 std::int64_t covered = 0) {
  figures part;
  part.covered_seconds = covered;
  for (std::size_t slot = 0; slot < named; ++slot) {
    counter_counts counts;
    counts.total = count(slot);
    part.nfs_counters.add(slot, counts);
  }
  return part;
}

// The counter chart draws a panel for each of the report's TOP_COUNTERS
// counters with the most calls, in the tables' order, and with more named
// adds up the rest as "other" at each point; a counter that a point does
// not name counts 0 there, and a table that names none has no chart. A
// point's rates are its counts over the seconds it covers, and a point
// that covers none has none.
TEST(ChartsOfReport, DrawTheTopCountersInTheTablesOrderAndTheRestAsOther) {
  struct row {
    std::size_t named;
    std::vector<std::string> labels;
    json values;
  };
  const row rows[] = {
      {12,
       {"c0", "c1", "c2", "c4", "c5", "c6", "c8", "c9", "other"},
       json::parse("[[1,2,3,5,6,7,9,10,35],[10,10,10,10,10,0,0,0,10]]")},
      {9,
       {"c0", "c1", "c2", "c4", "c5", "c6", "c7", "c8", "other"},
       json::parse("[[1,2,3,5,6,7,8,9,4],[10,10,10,10,10,0,0,0,10]]")},
      {8,
       {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"},
       json::parse("[[1,2,3,4,5,6,7,8],[10,10,10,10,10,10,0,0]]")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.named);
    auto stats = std::make_unique<log_stats>();
    for (std::size_t slot = 0; slot < r.named; ++slot) {
      stats->nfs_counters.slots[slot].name = "c" + std::to_string(slot);
    }
    stats->nfs_counters.used = r.named;
    // Slots 3 and 7 have the fewest calls in the report.
    const figures totals = counters(r.named, [](std::size_t slot) -> std::uint64_t {
      return slot == 3 ? 1 : slot == 7 ? 2 : 100;
    });
    chart_points points(bucket_kind::hour, true);
    points.add_closed(
        parse_iso_time("2026-12-18T12:00").value(),
        counters(
            r.named, [](std::size_t slot) -> std::uint64_t { return slot + 1; }, 3600));
    points.set_open(parse_iso_time("2026-12-18T13:00").value(),
                    counters(6, [](std::size_t) -> std::uint64_t { return 10; }));
    const std::string number = "1", id = "r1";
    const std::vector<std::size_t> partial;
    const report_charts charts =
        charts_of_report(page_template(PAGE_HTML), {number, id, points, partial, totals, *stats});

    const json data = json::parse(charts.data);
    EXPECT_EQ(data["covered"], json::parse("[3600,0]"));
    ASSERT_EQ(data["charts"].size(), 4u);
    const json& nfs = data["charts"][3];
    EXPECT_EQ(nfs["id"], "r1-nfs");
    EXPECT_EQ(nfs["unit"], "calls per second");
    EXPECT_EQ(nfs["kind"], "panels");
    EXPECT_EQ(nfs["labels"].get<std::vector<std::string>>(), r.labels);
    EXPECT_EQ(nfs.value("rest", false), r.named > TOP_COUNTERS);
    EXPECT_EQ(nfs.value("rest_count", 0u), r.named > TOP_COUNTERS ? r.named - TOP_COUNTERS : 0);
    EXPECT_EQ(nfs["values"], r.values);
    for (std::size_t k = 0; k < r.labels.size(); ++k) {
      EXPECT_EQ(nfs["rates"][0][k], nfs["values"][0][k].get<double>() / 3600);
      EXPECT_TRUE(nfs["rates"][1][k].is_null());
    }
    // Neither a comparison nor peaks were given.
    EXPECT_FALSE(nfs.contains("earlier"));
    EXPECT_FALSE(nfs.contains("peaks"));
    EXPECT_NE(charts.places.find("id=\"r1-nfs\""), std::string::npos);
    EXPECT_EQ(charts.places.find("r1-files"), std::string::npos);
  }
}

// With --compare, each point has the rates of the buckets it was compared
// with, or null where none was found; the model's peaks are drawn where a
// point holds their bucket alone, and none where it holds more.
TEST(ChartsOfReport, GiveTheComparisonAndTheModelsPeaks) {
  auto stats = std::make_unique<log_stats>();
  const wall_seconds noon = parse_iso_time("2026-12-18T12:00").value();
  const auto packets = [](std::uint64_t network, std::int64_t covered) {
    figures part;
    part.entries = 1;
    part.network_packets = network;
    part.dropped_packets = network / 100;
    part.covered_seconds = covered;
    return part;
  };
  const figures earlier = packets(3600, 1800);
  bucket_comparison found{3600, true, {}, &earlier};
  const bucket_comparison missing{3600, false, {}, nullptr};
  chart_points points(bucket_kind::hour, true);
  peak_table peaks;
  const figures parts[] = {packets(7200, 3600), packets(36000, 3600), packets(1800, 900)};
  const bucket_comparison* compared[] = {&missing, &found, &found};
  for (std::size_t i = 0; i < 3; ++i) {
    const wall_seconds start = noon + wall_seconds{3600} * static_cast<wall_seconds>(i);
    const bucket_info bucket{true, start, start + 3600, noon, noon, false};
    points.add_closed(bucket.start, parts[i], compared[i]);
    peaks.add(bucket, parts[i]);
  }
  // A bucket of the clock that went back, in the point of another.
  points.set_open(noon, packets(100, 10));
  figures totals;
  const std::string number = "1", id = "r1";
  const std::vector<std::size_t> partial;
  const json data =
      json::parse(charts_of_report(page_template(PAGE_HTML), {number, id, points, partial, totals,
                                                              *stats, std::nullopt, &peaks, 3600})
                      .data);
  EXPECT_EQ(data["compare_seconds"], 3600);
  const json& chart = data["charts"][0];
  EXPECT_EQ(chart["labels"], json::parse(R"(["network","to host"])"));
  EXPECT_EQ(chart["values"], json::parse("[[7300,0],[36000,0],[1800,0]]"));
  EXPECT_EQ(chart["rates"][0][0], 7300.0 / 3610);
  EXPECT_EQ(chart["rates"][1], json::parse("[10,0]"));
  EXPECT_EQ(chart["earlier"], json::parse("[null,[2,0],[2,0]]"));
  // The network's peak, at its bucket; none drawn for the first point,
  // which holds two buckets, though the model's for to host is there.
  EXPECT_EQ(chart["peaks"], json::parse(R"([{"point":1,"rate":10},null])"));
  const json& dropped = data["charts"][1];
  EXPECT_EQ(dropped["id"], "r1-dropped");
  EXPECT_EQ(dropped["values"], json::parse("[[73],[360],[18]]"));
  EXPECT_EQ(dropped["peaks"], json::parse(R"([{"point":1,"rate":0.1}])"));
}

}  // namespace
}  // namespace rpcsight
