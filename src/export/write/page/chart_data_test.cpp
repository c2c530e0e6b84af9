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

// The NFS counters of the slots [0, named), each with `count(slot)` calls.
figures counters(std::size_t named, std::uint64_t (*count)(std::size_t slot)) {
  figures part;
  for (std::size_t slot = 0; slot < named; ++slot) {
    counter_counts counts;
    counts.total = count(slot);
    part.nfs_counters.add(slot, counts);
  }
  return part;
}

// The counter chart draws the report's TOP_COUNTERS counters with the
// most calls, in the tables' order, and with more named adds up the rest
// as "other" at each point; a counter that a point does not name counts 0
// there, and a table that names none has no chart.
TEST(ChartsOfReport, DrawTheTopCountersInTheTablesOrderAndTheRestAsOther) {
  struct row {
    std::size_t named;
    std::vector<std::string> labels;
    json values;
  };
  const row rows[] = {
      {12,
       {"c0", "c1", "c2", "c4", "c5", "c6", "c8", "c9", "c10", "c11", "other"},
       json::parse("[[1,2,3,5,6,7,9,10,11,12,12],[10,10,10,10,10,0,0,0,0,0,10]]")},
      {10,
       {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"},
       json::parse("[[1,2,3,4,5,6,7,8,9,10],[10,10,10,10,10,10,0,0,0,0]]")},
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
      return slot == 3 || slot == 7 ? 1 : 100;
    });
    chart_points points(bucket_kind::hour, true);
    points.add_closed(
        parse_iso_time("2026-12-18T12:00").value(),
        counters(r.named, [](std::size_t slot) -> std::uint64_t { return slot + 1; }));
    points.set_open(parse_iso_time("2026-12-18T13:00").value(),
                    counters(6, [](std::size_t) -> std::uint64_t { return 10; }));
    const std::string number = "1", id = "r1", per_point = "hour";
    const std::vector<std::size_t> partial;
    const report_charts charts = charts_of_report(
        page_template(PAGE_HTML), {number, id, per_point, points, partial, totals, *stats});

    const json data = json::parse(charts.data);
    ASSERT_EQ(data["charts"].size(), 3u);
    const json& nfs = data["charts"][2];
    EXPECT_EQ(nfs["id"], "r1-nfs");
    EXPECT_EQ(nfs["unit"], "calls per hour");
    EXPECT_EQ(nfs["labels"].get<std::vector<std::string>>(), r.labels);
    EXPECT_EQ(nfs.value("rest", false), r.named > TOP_COUNTERS);
    EXPECT_EQ(nfs["values"], r.values);
    EXPECT_NE(charts.places.find("id=\"r1-nfs\""), std::string::npos);
    EXPECT_EQ(charts.places.find("r1-files"), std::string::npos);
  }
}

}  // namespace
}  // namespace rpcsight
