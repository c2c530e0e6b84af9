// rpcsight-export --format html, read without a browser: the charts' data
// the page embeds comes from the same figures as --format json, every text
// from the log is escaped for its place, and the page chooses its points.
// The browser tests (tests/browser) load the same pages in Chromium.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "run_tool.h"
#include "test_logs.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;

std::string page_of(const std::vector<std::string>& words) {
  std::vector<std::string> all = {"--format", "html"};
  all.insert(all.end(), words.begin(), words.end());
  const tool_result result = run_export(all);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return result.out;
}

// The chart data embedded in a page.
json data_of(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"rpcsight-data\">";
  const std::size_t begin = page.find(open);
  EXPECT_NE(begin, std::string::npos);
  const std::size_t end = page.find("</script>", begin);
  return json::parse(page.substr(begin + open.size(), end - begin - open.size()));
}

long long sum(const json& values, std::size_t column) {
  long long total = 0;
  for (const json& row : values) total += row[column].get<long long>();
  return total;
}

TEST(ExportHtml, TheChartsAddUpToTheReportsOwnFigures) {
  temp_dir dir;
  const std::string log = dir.file("dated.log");
  std::mt19937 rng(5);
  // The figures of the dated buckets are on the charts.
  write_file(log, damaged_log(rng, 400u << 10, 12, true));
  const json reports = json::parse(run_export({"--bucket", "1h", log}).out)["reports"];
  const json data = data_of(page_of({"--bucket", "1h", log}));
  ASSERT_EQ(data["reports"].size(), reports.size());
  for (std::size_t r = 0; r < reports.size(); ++r) {
    SCOPED_TRACE("report " + std::to_string(r + 1));
    const json& report = reports[r];
    const json& page = data["reports"][r];
    // The figures of the dated buckets, which the charts draw.
    long long packets[3] = {0, 0, 0}, nfs_read = 0, nfs_calls = 0;
    std::size_t dated = 0;
    for (const json& bucket : report["buckets"]) {
      if (bucket["start"].is_null()) continue;
      ++dated;
      packets[0] += bucket["packets"]["network"].get<long long>();
      packets[1] += bucket["packets"]["to_host"].get<long long>();
      packets[2] += bucket["packets"]["dropped"].get<long long>();
      nfs_read += bucket["categories"][2]["count"].get<long long>();
      for (const json& counter : bucket["nfs_counters"]) nfs_calls += counter["count"].get<long long>();
    }
    EXPECT_EQ(page["bucket_seconds"], 3600);
    EXPECT_EQ(page["times"].size(), dated);
    if (dated < 2) {
      EXPECT_TRUE(page["charts"].empty());
      continue;
    }
    const json& charts = page["charts"];
    ASSERT_GE(charts.size(), 3u);
    EXPECT_EQ(charts[0]["id"], page["id"].get<std::string>() + "-packets");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sum(charts[0]["values"], i), packets[i]);
    EXPECT_EQ(charts[1]["labels"][0], "NFS Read");
    EXPECT_EQ(sum(charts[1]["values"], 0), nfs_read);
    // The top counters and the rest summed hold every call.
    ASSERT_EQ(charts[2]["id"], page["id"].get<std::string>() + "-nfs");
    long long charted = 0;
    for (std::size_t i = 0; i < charts[2]["labels"].size(); ++i) charted += sum(charts[2]["values"], i);
    EXPECT_EQ(charted, nfs_calls);
    // The log names 12 NFS counters: ten, and the rest.
    if (report["nfs_counters"].size() > 10) {
      EXPECT_EQ(charts[2]["labels"].size(), 11u);
      EXPECT_EQ(charts[2]["rest"], true);
    }
  }
}

TEST(ExportHtml, WithoutABucketThePageChoosesBetween50And500Points) {
  temp_dir dir;
  const std::string log = dir.file("dated.log");
  std::mt19937 rng(6);
  // About 1400 entries, a minute and a half apart, in one log: their own
  // points would be too many, and five minutes give about 450.
  std::string text = damaged_log(rng, 2u << 20, 12, true);
  std::string one_log = "# startlog\n";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    if (line != "# endlog\n" && line != "# startlog\n") one_log += line;
    at = end + 1;
  }
  write_file(log, one_log);
  const json page = data_of(page_of({log}))["reports"][0];
  EXPECT_GE(page["times"].size(), 50u);
  EXPECT_LE(page["times"].size(), 500u);
  EXPECT_EQ(page["bucket_seconds"], 300);
}

TEST(ExportHtml, TextFromTheLogIsEscapedForItsPlace) {
  const std::string page = page_of({source_path("tests/browser/logs/hostile.log")});
  // Three script elements, the page's own: none from a name.
  std::size_t scripts = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 3u);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_EQ(page.find("<b>bold</b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;"), std::string::npos);
  // In the data, as JSON that cannot end its element.
  EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
  const json data = data_of(page);
  const json labels = data["reports"][0]["charts"][2]["labels"];
  EXPECT_EQ(labels[0], "</script><script>alert(1)</script>");
  // A stray byte is written as the other formats write it.
  EXPECT_NE(page.find("/export/\\xE9t\\xE9.txt"), std::string::npos);
}

TEST(ExportHtml, EveryPlaceOfTheTemplateIsFilled) {
  for (const char* log : {"examples/sample.log", "tests/golden/empty.log",
                          "tests/golden/two-logs.log"}) {
    SCOPED_TRACE(log);
    const std::string page = page_of({source_path(log)});
    // Outside the embedded scripts and styles, whose code is the libraries'.
    std::string markup = page;
    for (const char* element : {"script", "style"}) {
      const std::string open = std::string("<") + element, close = std::string("</") + element + ">";
      for (std::size_t at = markup.find(open); at != std::string::npos; at = markup.find(open, at + 1)) {
        const std::size_t body = markup.find('>', at) + 1;
        markup.erase(body, markup.find(close, body) - body);
      }
    }
    EXPECT_EQ(markup.find("{{"), std::string::npos);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // The libraries are in the page, without a map to fetch.
    EXPECT_NE(page.find("Dygraph"), std::string::npos);
    EXPECT_EQ(page.find("sourceMappingURL"), std::string::npos);
  }
}

}  // namespace
}  // namespace rpcsight_test
