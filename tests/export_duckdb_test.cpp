// The manual's DuckDB examples run as they stand on the CSV the export
// writes, with DuckDB's own typing of its columns: their rates, peaks and
// comparisons must be the JSON document's. DuckDB comes from npm, which
// tools/install-deps installs into the tests' own folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The folder whose node_modules holds DuckDB: the tests' own, where
// tools/install-deps puts it.
std::string duckdb_folder() {
  const std::string folder = source_path("tests");
  return fs::exists(folder + "/node_modules/@duckdb/node-api/package.json") ? folder : "";
}

// The SQL of each `duckdb -c "..."` of the manual's examples, after the
// line that says the tests run them, with the page's escapes undone.
std::vector<std::string> manual_queries() {
  const std::string page = read_file(source_path("man/rpcsight-export.1"));
  std::vector<std::string> queries;
  std::size_t at = page.find("The tests run the three queries below as they stand.");
  const std::string start = "duckdb \\-c \"";
  while (at != std::string::npos && queries.size() < 3) {
    at = page.find(start, at);
    if (at == std::string::npos) break;
    const std::size_t end = page.find('"', at + start.size());
    std::string sql = page.substr(at + start.size(), end - at - start.size());
    for (std::size_t i = sql.find("\\-"); i != std::string::npos; i = sql.find("\\-", i)) {
      sql.replace(i, 2, "-");
    }
    queries.push_back(sql);
    at = end;
  }
  return queries;
}

// Thirty hours of entries a minute apart, from 12:00:30, with counts that
// differ from hour to hour.
std::string day_and_a_half() {
  std::string log = "# startlog\n#    Packets from: server\n#    Packets to:   client\n";
  for (int n = 0; n < 30 * 60; ++n) {
    const int t = 12 * 3600 + 30 + n * 60;
    char date[64];
    std::snprintf(date, sizeof date, "Date: Fri Dec %02d %02d:%02d:%02d 2026\n", 18 + t / 86400,
                  t / 3600 % 24, t / 60 % 60, t % 60);
    const int hour = n / 60;
    log += "# begin\n#\n" + std::string(date) + "#\n# total packets  x\n#\nInterval Packets: " +
           std::to_string(1000 + hour * 13 % 70 + n % 7) + " 500 0\n#\n";
    log += "# packet counters  x\n#\nNFS Read: " + std::to_string(100 + hour * 7 % 30) +
           " 0% 0\nNFS Write: 40 0% 0\n#\n# nfs counters  x\n#\n/export/a: " +
           std::to_string(60 + hour * 11 % 40) +
           " 0% 0 (1/2)\n/export/b: " + std::to_string(30 + hour * 5 % 17) +
           " 0% 0 (3)\n#\n# end\n";
  }
  return log + "# endlog\n";
}

// A timestamp as DuckDB writes it, "2026-12-18 12:00:00", as the ISO time
// of the JSON document.
std::string iso_of(const json& timestamp) {
  std::string text = timestamp.get<std::string>();
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return text;
}

TEST(ExportDuckdb, TheManualsQueriesGiveTheDocumentsRatesPeaksAndComparisons) {
  REQUIRE_TOOL("node");
  const std::string folder = duckdb_folder();
  if (folder.empty()) {
    if (in_ci()) FAIL() << "DuckDB is not installed (tools/install-deps test), and CI needs it";
    GTEST_SKIP() << "DuckDB is not installed: make deps-test installs it";
  }
  const std::vector<std::string> queries = manual_queries();
  ASSERT_EQ(queries.size(), 3u);
  temp_dir dir;
  const std::string log = dir.file("rpcsight.log");
  write_file(log, day_and_a_half());
  const tool_result csv = run_export({"--format", "csv", "--bucket", "1h", "--compare", "1d", log});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  write_file(dir.file("hours.csv"), csv.out);
  const json report =
      json::parse(run_export({"--bucket", "1h", "--compare", "1d", log}).out)["reports"][0];
  std::vector<json> answers;
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    const tool_result ran =
        run_command({"sh", "-c", "cd \"$1\" && exec node \"$2\" \"$3\" \"$4\"", "duckdb",
                     dir.path(), source_path("tests/duckdb_query.mjs"), folder, sql});
    ASSERT_EQ(ran.exit_status, 0) << ran.err;
    answers.push_back(json::parse(ran.out));
  }

  // Each hour's rate, the highest first.
  std::multimap<double, std::string, std::greater<>> rates;
  for (const json& bucket : report["buckets"]) {
    rates.emplace(
        bucket["packets"]["network"].get<double>() / bucket["covered_seconds"].get<double>(),
        bucket["start"].get<std::string>());
  }
  ASSERT_EQ(answers[0].size(), rates.size());
  std::size_t i = 0;
  for (const auto& [rate, start] : rates) {
    EXPECT_EQ(answers[0][i]["per_second"].get<double>(), rate);
    ++i;
  }
  // Each counter's peak.
  ASSERT_EQ(answers[1].size(), 2u);
  for (const json& row : answers[1]) {
    for (const json& counter : report["peaks"]["nfs_counters"]) {
      if (counter["name"] != row["name"]) continue;
      EXPECT_EQ(iso_of(row["bucket_start"]), counter["peak"]["start"]);
      EXPECT_EQ(row["per_second"].get<double>(), counter["peak"]["rate"].get<double>());
    }
  }
  // The change from a day before, for the six hours that have one.
  std::vector<std::pair<std::string, double>> changes;
  for (const json& bucket : report["buckets"]) {
    const json& before = bucket["compared"];
    if (before.is_null()) continue;
    const double now =
        bucket["traffic"]["nfs"]["count"].get<double>() / bucket["covered_seconds"].get<double>();
    const double then =
        before["traffic"]["nfs"]["count"].get<double>() / before["covered_seconds"].get<double>();
    changes.emplace_back(bucket["start"], 100 * now / then - 100);
  }
  ASSERT_EQ(changes.size(), 6u);
  ASSERT_EQ(answers[2].size(), changes.size());
  for (std::size_t k = 0; k < changes.size(); ++k) {
    EXPECT_EQ(iso_of(answers[2][k]["bucket_start"]), changes[k].first);
    EXPECT_NEAR(answers[2][k]["change"].get<double>(), changes[k].second, 0.051);
  }
}

}  // namespace
}  // namespace rpcsight_test
