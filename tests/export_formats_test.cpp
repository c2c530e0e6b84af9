// rpcsight-export's formats read by real readers: CSV loaded into a real
// database, JSON Lines and JSON by a real parser, and the Prometheus text
// scraped through a real node exporter. Names hold every awkward byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Two hours of entries naming counters whose names hold a quote, a comma,
// a backslash, a carriage return, byte 0xFF and a NUL (which ends its line).
std::string awkward_log(const std::string& from, int first_count) {
  // The 0xFF byte sits in the header's client name, which the Prometheus test later expects
  // escaped in a label.
  std::string log = "# startlog\n#    Packets from: " + from + "\n#    Packets to:   client\xFF\n";
  for (int entry = 0; entry < 12; ++entry) {
    char date[64];
    // Six entries an hour, ten minutes apart: entry 7 gives 12 + 7 / 6 = 13 and 7 % 6 * 10 = 10,
    // so 13:10. The last is at 13:50.
    std::snprintf(date, sizeof date, "Date: Fri Dec 18 %02d:%02d:00 2026\n", 12 + entry / 6,
                  entry % 6 * 10);
    // The counts rise by one with each entry. Starting from 100 they run to 111 and add up to 1266
    // over the log.
    const std::string count = std::to_string(first_count + entry);
    log += "# begin\n#\n";
    log += date;
    log += "#\n# total packets  x\n#\nInterval Packets: 1000 500 3\n#\n";
    log += "# packet counters  x\n#\nNFS Read: 200 0% 0\nNFS Write: ";
    log += count;
    log += " 0% 0\n#\n# nfs counters  x\n#\n/export/\"quoted\", and \\: ";
    log += count;
    // The s suffix makes this a std::string that knows its length. As a plain literal it would be
    // appended only up to the NUL, and the rest of the line, with its line feed, would be lost.
    log += " 1% 1 (1/2/3)\n/export/latin\xE9\r: 7 1% 7 (4/5)\n/export/nul\0: 9 (1)\n"s;
    log += "/export/\tplain: ";
    log += count;
    // The name is HTML markup, which the formats read here must carry through as ordinary text.
    // Its count of 5 in each of the 12 entries gives 60.
    log += " (0/0/9)\n#\n# file counters  x\n#\n</script><script>alert(1)</script>: 5 (5)\n";
    log += "#\n# end\n";
  }
  return log + "# endlog\n";
}

// Runs sqlite3 on a database with `commands`, its answers as JSON rows.
json sqlite(const std::string& database, const std::vector<std::string>& commands) {
  std::vector<std::string> argv = {"sqlite3", "-json", database};
  // Each command is an argument of its own and they run in order in one session, so an .import can
  // be followed by a SELECT on what it loaded.
  argv.insert(argv.end(), commands.begin(), commands.end());
  const tool_result result = run_command(argv);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // The .import command reports rows with the wrong number of columns on standard error, so
  // silence is part of a clean load.
  EXPECT_EQ(result.err, "");
  // A command that selects nothing prints nothing, and json::parse would throw on empty text.
  return result.out.empty() ? json::array() : json::parse(result.out);
}

TEST(ExportCsv, LoadsIntoADatabaseWithEveryRowAndName) {
  REQUIRE_TOOL("sqlite3");
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, awkward_log("fileserver", 100));
  const tool_result csv = run_export({"--format", "csv", "--bucket", "1h", "--host", "h,1", log});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  write_file(dir.file("a.csv"), csv.out);
  const json rows = sqlite(dir.file("a.db"), {".import --csv " + dir.file("a.csv") + " rows",
                                              "SELECT * FROM rows ORDER BY rowid"});
  const json document = json::parse(run_export({"--bucket", "1h", log}).out);
  const json& buckets = document["reports"][0]["buckets"];
  ASSERT_EQ(buckets.size(), 2u);

  // Row by row, the buckets of the JSON document: 3 packets rows and 16
  // category rows each, then the named counters.
  std::size_t at = 0;
  for (const json& bucket : buckets) {
    auto expect_row = [&](const std::string& kind, const std::string& name, long long count) {
      ASSERT_LT(at, rows.size());
      const json& row = rows[at++];
      EXPECT_EQ(row["host"], "h,1");
      EXPECT_EQ(row["report"], "1");
      EXPECT_EQ(row["bucket_start"], bucket["start"]);
      EXPECT_EQ(row["bucket_end"], bucket["end"]);
      EXPECT_EQ(row["entries"], std::to_string(bucket["entries"].get<int>()));
      EXPECT_EQ(row["kind"], kind);
      EXPECT_EQ(row["name"], name);
      EXPECT_EQ(row["count"], std::to_string(count));
    };
    for (const char* scope : {"network", "to_host", "dropped"}) {
      expect_row("packets", scope, bucket["packets"][scope].get<long long>());
      EXPECT_EQ(rows[at - 1]["getattr"], "");
    }
    for (const json& category : bucket["categories"]) {
      expect_row("category", category["name"], category["count"].get<long long>());
    }
    for (const char* group : {"rpc", "nfs"}) {
      expect_row("traffic", group, bucket["traffic"][group]["count"].get<long long>());
    }
    for (const auto& [key, kind] :
         {std::pair{"nfs_counters", "nfs"}, std::pair{"file_counters", "file"}}) {
      for (const json& counter : bucket[key]) {
        expect_row(kind, counter["name"], counter["count"].get<long long>());
        EXPECT_EQ(rows[at - 1]["statfs"], "0");
      }
    }
  }
  // Then the peaks, each a row of its bucket's columns, as the document
  // has them.
  const json& peaks = document["reports"][0]["peaks"];
  auto expect_peak = [&](const std::string& kind, const std::string& name, const json& peak) {
    ASSERT_LT(at, rows.size());
    const json& row = rows[at++];
    EXPECT_EQ(row["kind"], kind);
    EXPECT_EQ(row["name"], name);
    EXPECT_EQ(row["bucket_start"], peak["start"]);
    EXPECT_EQ(row["count"], std::to_string(peak["count"].get<long long>()));
    EXPECT_EQ(row["covered_seconds"], std::to_string(peak["covered_seconds"].get<long long>()));
  };
  for (const char* scope : {"network", "to_host", "dropped"}) {
    expect_peak("peak_packets", scope, peaks["packets"][scope]);
  }
  for (const json& category : peaks["categories"]) {
    expect_peak("peak_category", category["name"], category["peak"]);
  }
  for (const char* group : {"rpc", "nfs"})
    expect_peak("peak_traffic", group, peaks["traffic"][group]);
  for (const auto& [key, kind] :
       {std::pair{"nfs_counters", "peak_nfs"}, std::pair{"file_counters", "peak_file"}}) {
    for (const json& counter : peaks[key]) expect_peak(kind, counter["name"], counter["peak"]);
  }
  expect_peak("busiest", "network", document["reports"][0]["busiest_bucket"]);
  EXPECT_EQ(at, rows.size());
  // The names as the log holds them, a stray byte as \xE9 and control
  // characters as \x0D and \x09, and the counter whose line a NUL cut
  // short.
  const json names = sqlite(dir.file("a.db"), {"SELECT DISTINCT name FROM rows WHERE kind='nfs'"});
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0]["name"], "/export/\"quoted\", and \\x5C");
  EXPECT_EQ(names[1]["name"], "/export/latin\\xE9\\x0D");
  EXPECT_EQ(names[2]["name"], "/export/\\x09plain");
}

// The lines of the README's fleet example, as a shell script: the fenced
// block after the comment that says the tests run it.
std::string readme_fleet_script() {
  // An empty result stands for a missing marker or fence, which the caller turns into a failure
  // with a message.
  const std::string readme = read_file(source_path("README.md"));
  const std::size_t mark = readme.find("<!-- The tests run this block as it stands. -->");
  if (mark == std::string::npos) return "";
  const std::size_t begin = readme.find("```sh\n", mark);
  // When `begin` was not found, this search starts at npos and finds nothing either, so one test
  // of both afterwards is enough.
  const std::size_t end = readme.find("\n```\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  // The opening fence is six bytes long, and end + 1 keeps the line feed of the last command. With
  // begin at 100 and end at 150 the script is the 45 bytes from 106 to 150.
  return readme.substr(begin + 6, end + 1 - (begin + 6));
}

// One day of a host's log: two entries at noon and one in the evening,
// whose /export/home counts add up to `home` and whose /export/src counts
// are 1, 2 and 3.
std::string fleet_day(int day, long home) {
  std::string text;
  // The last part takes what the integer divisions drop, so the sum is exact: 7 splits into 3, 1
  // and 3.
  const long parts[3] = {home / 2, home / 4, home - home / 2 - home / 4};
  for (int entry = 0; entry < 3; ++entry) {
    char date[64];
    // The hours are 12, 13 and 20, so a day's total has to be gathered from several hours.
    std::snprintf(date, sizeof date, "Date: Thu Dec %02d %02d:00:00 2026\n", day,
                  entry == 2 ? 20 : 12 + entry);
    text += "# begin\n#\n"s + date + "#\n# total packets  x\n#\nInterval Packets: 10 5 0\n#\n";
    text += "# nfs counters  x\n#\n/export/home: " + std::to_string(parts[entry]) + " 0% 0 (1/2)\n";
    text += "/export/src: " + std::to_string(entry + 1) + " 0% 0\n#\n# end\n";
  }
  return text;
}

// The README's fleet example, run as it stands on three hosts whose logs
// were rotated once. Each host's daily /export/home counts have six and
// seven digits, so that a maximum taken of texts would be wrong, and its
// sums are the host's report's.
TEST(ExportCsv, TheReadmesFleetExampleSumsEveryHostAsItsReport) {
  REQUIRE_TOOL("sqlite3");
  REQUIRE_TOOL("gzip");
  const std::string script = readme_fleet_script();
  ASSERT_NE(script, "") << "README.md has no fleet example the tests can find";
  temp_dir dir;
  // Compared as texts, "839021" is greater than "1672847", "99999" than "100000" and "7" than
  // "5000000", so for each host such a maximum would pick the wrong day.
  const std::map<std::string, std::pair<long, long>> days = {
      {"alpha", {839021, 1672847}}, {"beta", {99999, 100000}}, {"gamma", {5000000, 7}}};
  for (const auto& [host, home] : days) {
    const std::string folder = dir.file(host);
    ASSERT_EQ(run_command({"mkdir", folder}).exit_status, 0);
    const std::string older = folder + "/rpcsight.log.1";
    // Only the older log has the header lines. The current one continues it without a start of its
    // own, so the two make sense as one stream, older part first.
    write_file(older, "# startlog\n#    Packets from: " + host + "\n#    Packets to:   c\n" +
                          fleet_day(17, home.first));
    // gzip replaces the file by rpcsight.log.1.gz, the form a rotated log commonly has.
    ASSERT_EQ(run_command({"gzip", older}).exit_status, 0);
    write_file(folder + "/rpcsight.log", fleet_day(18, home.second) + "# endlog\n");
  }
  write_file(dir.file("fleet.sh"), script);
  // The folder of the export goes in front of PATH, so that the script can call the program by its
  // bare name, as a reader of the README would.
  const std::string bin = export_program_path().substr(0, export_program_path().rfind('/'));
  const tool_result run = run_command(
      {"bash", "-c", "cd \"$1\" && PATH=\"$2:$PATH\" bash -e fleet.sh", "fleet", dir.path(), bin});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Alpha's total is 839021 + 1672847 = 2511868 and its greatest day 1672847. /export/src counts 1
  // + 2 + 3 = 6 a day, hence 12 and 6 for every host. The rows descend by total, and equal totals
  // stand in host order.
  EXPECT_EQ(run.out,
            "gamma,/export/home,5000007,5000000,2026-12-17T00:00:00\n"
            "alpha,/export/home,2511868,1672847,2026-12-17T00:00:00\n"
            "beta,/export/home,199999,100000,2026-12-17T00:00:00\n"
            "alpha,/export/src,12,6,2026-12-17T00:00:00\n"
            "beta,/export/src,12,6,2026-12-17T00:00:00\n"
            "gamma,/export/src,12,6,2026-12-17T00:00:00\n");
}

TEST(ExportJsonLines, EveryLineIsAnObjectWithTheCsvColumns) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, awkward_log("fileserver", 5));
  const std::string csv = run_export({"--format", "csv", "--bucket", "entry", log}).out;
  const std::string lines = run_export({"--format", "jsonl", "--bucket", "entry", log}).out;
  const std::string header = csv.substr(0, csv.find("\r\n"));
  std::vector<std::string> columns;
  std::stringstream split(header);
  for (std::string column; std::getline(split, column, ',');) columns.push_back(column);
  ASSERT_EQ(columns.size(), 32u);

  std::istringstream in(lines);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    const json row = json::parse(line);
    ASSERT_TRUE(row.is_object()) << line;
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    std::vector<std::string> expected = columns;
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(row["host"].is_null());
    EXPECT_EQ(row["kind"] != "nfs" && row["kind"] != "file", row["getattr"].is_null());
  }
  // 12 buckets of 3 packets rows, 16 category rows, 2 traffic rows, 3 NFS
  // and 1 file counter; then as many peaks and the busiest bucket.
  EXPECT_EQ(count, 12u * (3 + 16 + 2 + 3 + 1) + (3 + 16 + 2 + 3 + 1) + 1);
}

// Entries every ten minutes from 12:30 to 14:40: the log begins inside its
// first hour and ends inside its last, and the hour between is whole.
std::string three_hours_log() {
  std::string log = "# startlog\n#    Packets from: server\n#    Packets to:   client\n";
  // Minute 160 is 12 + 160 / 60 = 14 hours and 40 minutes. The 14 entries fall as three, six and
  // five into the hours from 12, 13 and 14.
  for (int minutes = 30; minutes <= 160; minutes += 10) {
    char date[64];
    std::snprintf(date, sizeof date, "Date: Fri Dec 18 %02d:%02d:00 2026\n", 12 + minutes / 60,
                  minutes % 60);
    log += "# begin\n#\n"s + date + "#\n# total packets  x\n#\nInterval Packets: 10 5 0\n#\n";
    log += "# nfs counters  x\n#\n/export/home: 3 0% 0 (1/2)\n#\n# end\n";
  }
  return log + "# endlog\n";
}

// The columns of a bucket's dates and its flag, read by a database into
// typed columns and by a JSON parser, say what the JSON document's buckets
// say.
TEST(ExportPartialBuckets, TheNewColumnsAreTypedAndAgreeWithTheDocument) {
  REQUIRE_TOOL("sqlite3");
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, three_hours_log());
  const json document = json::parse(run_export({"--bucket", "1h", log}).out);
  EXPECT_EQ(document["schema_version"], 3);
  const json& buckets = document["reports"][0]["buckets"];
  ASSERT_EQ(buckets.size(), 3u);
  const bool partial[3] = {true, false, true};
  const char* const first[3] = {"2026-12-18T12:30:00", "2026-12-18T13:00:00",
                                "2026-12-18T14:00:00"};
  const char* const last[3] = {"2026-12-18T12:50:00", "2026-12-18T13:50:00", "2026-12-18T14:40:00"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("bucket " + std::to_string(i));
    EXPECT_EQ(buckets[i]["partial"], partial[i]);
    EXPECT_EQ(buckets[i]["first_entry"], first[i]);
    EXPECT_EQ(buckets[i]["last_entry"], last[i]);
  }

  const tool_result csv = run_export({"--format", "csv", "--bucket", "1h", log});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  write_file(dir.file("a.csv"), csv.out);
  std::string columns;
  for (const char* key : {"host TEXT", "report INTEGER", "bucket_start TEXT", "bucket_end TEXT",
                          "entries INTEGER", "kind TEXT", "name TEXT", "count INTEGER"}) {
    columns += std::string(key) + ", ";
  }
  for (const char* procedure : {"nullproc", "getattr", "setattr", "getroot", "lookup", "readlink",
                                "read", "wcache", "write", "\"create\"", "remove", "rename", "link",
                                "symlink", "mkdir", "rmdir", "readdir", "statfs"}) {
    columns += std::string(procedure) + " INTEGER, ";
  }
  columns +=
      "first_entry TEXT, last_entry TEXT, partial INTEGER, covered_seconds INTEGER, "
      "compared_count INTEGER, compared_covered_seconds INTEGER";
  const json rows =
      sqlite(dir.file("a.db"), {"CREATE TABLE rows (" + columns + ")",
                                ".import --csv --skip 1 " + dir.file("a.csv") + " rows",
                                "SELECT bucket_start, first_entry, last_entry, partial, "
                                "typeof(partial) AS type, COUNT(*) AS n FROM rows "
                                "WHERE kind NOT LIKE 'peak%' AND kind != 'busiest' "
                                "GROUP BY bucket_start, first_entry, last_entry, partial "
                                "ORDER BY bucket_start"});
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("bucket " + std::to_string(i));
    EXPECT_EQ(rows[i]["bucket_start"], buckets[i]["start"]);
    EXPECT_EQ(rows[i]["first_entry"], first[i]);
    EXPECT_EQ(rows[i]["last_entry"], last[i]);
    EXPECT_EQ(rows[i]["partial"], partial[i] ? 1 : 0);
    EXPECT_EQ(rows[i]["type"], "integer");
    EXPECT_EQ(rows[i]["n"], 3 + 16 + 2 + 1);
  }

  // JSON Lines: the same, the flag a boolean; and without --bucket the
  // report is one bucket, never partial, from its first entry to its last.
  std::istringstream lines(run_export({"--format", "jsonl", "--bucket", "1h", log}).out);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    const json row = json::parse(line);
    if (row["kind"].get<std::string>().starts_with("peak") || row["kind"] == "busiest") continue;
    ++count;
    const std::size_t i = row["bucket_start"] == buckets[0]["start"]   ? 0
                          : row["bucket_start"] == buckets[1]["start"] ? 1
                                                                       : 2;
    EXPECT_EQ(row["partial"], partial[i]) << line;
    EXPECT_EQ(row["first_entry"], first[i]);
    EXPECT_EQ(row["last_entry"], last[i]);
  }
  EXPECT_EQ(count, 3u * 22);
  const std::string whole = run_export({"--format", "jsonl", log}).out;
  const json report_row = json::parse(whole.substr(0, whole.find('\n')));
  EXPECT_EQ(report_row["first_entry"], "2026-12-18T12:30:00");
  EXPECT_EQ(report_row["last_entry"], "2026-12-18T14:40:00");
  EXPECT_EQ(report_row["partial"], false);
}

TEST(ExportEmptyLog, EveryFormatSaysThereIsNothing) {
  temp_dir dir;
  const std::string log = dir.file("empty.log");
  write_file(log, "");
  const json document = json::parse(run_export({log}).out);
  ASSERT_EQ(document["reports"].size(), 1u);
  const json& report = document["reports"][0];
  EXPECT_EQ(report["entries"], 0);
  EXPECT_TRUE(report["first_date"].is_null());
  EXPECT_TRUE(report["last_date"].is_null());
  EXPECT_EQ(report["packets_from"], "");
  EXPECT_EQ(report["categories"].size(), 16u);
  EXPECT_TRUE(report["nfs_counters"].empty());
  EXPECT_TRUE(report["file_counters"].empty());
  // One report, one bucket: the header and 21 rows.
  const std::string csv = run_export({"--format", "csv", log}).out;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22);
  EXPECT_NE(csv.find("\r\n,1,,,0,packets,network,0,"), std::string::npos) << csv;
  EXPECT_EQ(json::parse(run_export({"--bucket", "1h", log}).out)["reports"][0]["buckets"],
            json::array());
}

// The value of the sample `series` (name and labels as written) in a
// scrape, or "" when it is not there.
std::string sample(const std::string& scraped, const std::string& series) {
  std::istringstream in(scraped);
  for (std::string line; std::getline(in, line);) {
    // The space after the series demands the complete name and label set; without it a metric
    // would also match a longer one that begins the same way.
    if (line.rfind(series + " ", 0) == 0) return line.substr(series.size() + 1);
  }
  return "";
}

TEST(ExportPrometheus, ANodeExportersTextfileCollectorReadsTheMetrics) {
  REQUIRE_TOOL("prometheus-node-exporter");
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, awkward_log("fileserver", 100));
  const std::string metrics = dir.file("rpcsight.prom");
  const tool_result written =
      run_export({"--format", "prom", "--files", "--host", "nfs\"1", "--output", metrics, log});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  const json report = json::parse(run_export({log}).out)["reports"][0];

  const int port = free_port();
  const pid_t exporter = ::fork();
  ASSERT_GE(exporter, 0);
  if (exporter == 0) {
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
    const std::string folder = "--collector.textfile.directory=" + dir.path();
    ::execlp("prometheus-node-exporter", "prometheus-node-exporter", listen.c_str(),
             "--collector.disable-defaults", "--collector.textfile", folder.c_str(),
             "--log.level=error", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string scraped;
  for (int tries = 0; tries < 200 && scraped.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    scraped = http_get(port, "/metrics");
  }
  ::kill(exporter, SIGTERM);
  ::waitpid(exporter, nullptr, 0);
  ASSERT_NE(scraped, "") << "the node exporter did not answer";

  EXPECT_EQ(sample(scraped, "node_textfile_scrape_error"), "0") << scraped;
  const std::string host = "host=\"nfs\\\"1\"";
  EXPECT_EQ(sample(scraped, "rpcsight_log_entries_total{" + host + "}"), "12") << scraped;
  EXPECT_EQ(sample(scraped, "rpcsight_network_packets_total{" + host + "}"), "12000");
  EXPECT_EQ(sample(scraped, "rpcsight_host_packets_total{" + host + "}"), "6000");
  EXPECT_EQ(sample(scraped, "rpcsight_dropped_packets_total{" + host + "}"), "36");
  EXPECT_EQ(sample(scraped, "rpcsight_category_packets_total{category=\"NFS Write\"," + host + "}"),
            std::to_string(report["categories"][3]["count"].get<long long>()));
  for (const json& counter : report["nfs_counters"]) {
    std::string label;
    for (char c : counter["name"].get<std::string>()) {
      if (c == '\\' || c == '"') label += '\\';
      label += c;
    }
    SCOPED_TRACE(label);
    std::string labels = "{export=\"";
    labels += label;
    labels += "\",";
    labels += host;
    EXPECT_EQ(sample(scraped, "rpcsight_nfs_calls_total" + labels + "}"),
              std::to_string(counter["count"].get<long long>()));
    EXPECT_EQ(
        sample(scraped, "rpcsight_nfs_procedure_calls_total" + labels + ",procedure=\"getattr\"}"),
        std::to_string(counter["procedures"]["getattr"].get<long long>()));
  }
  EXPECT_EQ(
      sample(scraped,
             "rpcsight_file_calls_total{file=\"</script><script>alert(1)</script>\"," + host + "}"),
      "60");
  EXPECT_EQ(sample(scraped, "rpcsight_log_info{" + host +
                                ",packets_from=\"fileserver\",packets_to=\"client\\\\xFF\"}"),
            "1");
}

// The three packet totals are families of their own, each one series a
// host, and the host label stands on every series with --host and on none
// without it.
TEST(ExportPrometheus, EachPacketTotalIsAFamilyAndTheHostLabelComesOnlyWithHost) {
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, awkward_log("fileserver", 100));
  for (const bool with_host : {false, true}) {
    SCOPED_TRACE(with_host ? "--host" : "no --host");
    std::vector<std::string> words = {"--format", "prom", "--files"};
    if (with_host) words.insert(words.end(), {"--host", "alpha"});
    words.push_back(log);
    const tool_result result = run_export(words);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Without a host these totals have no labels at all, so the braces are absent too, not empty.
    const std::string labels = with_host ? "{host=\"alpha\"}" : "";
    EXPECT_EQ(sample(result.out, "rpcsight_network_packets_total" + labels), "12000");
    EXPECT_EQ(sample(result.out, "rpcsight_host_packets_total" + labels), "6000");
    EXPECT_EQ(sample(result.out, "rpcsight_dropped_packets_total" + labels), "36");
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // Comparing with `with_host` makes the one check demand the label in the first case and
      // forbid it in the other.
      EXPECT_EQ(line.find("host=\"alpha\"") != std::string::npos, with_host) << line;
      // A brace or a comma before the name shows that host is a label of its own and not the end
      // of a longer label name.
      EXPECT_EQ(
          line.find("{host=") != std::string::npos || line.find(",host=") != std::string::npos,
          with_host)
          << line;
    }
  }
}

// The lines of a metrics text that belong to the family `name`, samples
// and HELP and TYPE lines alike.
std::vector<std::string> family_lines(const std::string& metrics, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);) {
    for (const std::string& start :
         {name + " ", name + "{", "# HELP " + name + " ", "# TYPE " + name + " "}) {
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

// A run read once writes the run's figures that a file from cron(8) wants
// too, the same bytes for the same log, and none of the follower's. The
// last entry's date is there even before any entry, as 0, so that an alert
// on its age fires.
TEST(ExportPrometheus, ARunReadOnceWritesTheBuildAndTheLastEntryAndNoClock) {
  temp_dir dir;
  write_file(dir.file("empty.log"), "");
  write_file(dir.file("a.log"), awkward_log("fileserver", 100));
  const tool_result empty = run_export({"--format", "prom", dir.file("empty.log")});
  ASSERT_EQ(empty.exit_status, 0) << empty.err;
  EXPECT_EQ(sample(empty.out, "rpcsight_last_entry_timestamp_seconds"), "0") << empty.out;
  EXPECT_EQ(sample(empty.out, "rpcsight_export_skipped_lines_total"), "0") << empty.out;
  const std::string version = run_export({"--version"}).out;
  const std::string number =
      version.substr(version.find(") ") + 2, version.find('\n') - version.find(") ") - 2);
  EXPECT_EQ(family_lines(empty.out, "rpcsight_export_build_info"),
            (std::vector<std::string>{
                "# HELP rpcsight_export_build_info Always 1; the version of rpcsight-export that "
                "wrote the metrics.",
                "# TYPE rpcsight_export_build_info gauge",
                "rpcsight_export_build_info{version=\"" + number + "\"} 1"}));
  EXPECT_EQ(family_lines(empty.out, "rpcsight_export_skipped_lines_total")[1],
            "# TYPE rpcsight_export_skipped_lines_total counter");
  for (const char* follower :
       {"rpcsight_export_start_time_seconds", "rpcsight_export_log_readable",
        "rpcsight_export_rotations_total", "rpcsight_export_read_bytes_total"}) {
    EXPECT_TRUE(family_lines(empty.out, follower).empty()) << follower;
  }
  std::tm last{};
  last.tm_year = 2026 - 1900;
  last.tm_mon = 11;
  last.tm_mday = 18;
  last.tm_hour = 13;
  last.tm_min = 50;
  last.tm_isdst = -1;
  const std::vector<std::string> words = {"--format", "prom", "--host", "h", dir.file("a.log")};
  const tool_result full = run_export(words);
  EXPECT_EQ(sample(full.out, "rpcsight_last_entry_timestamp_seconds{host=\"h\"}"),
            std::to_string(std::mktime(&last)));
  EXPECT_EQ(run_export(words).out, full.out);

  // Lines at the top of the log that belong to no part of its grammar are
  // counted, each once; the log's own lines are not.
  write_file(dir.file("junk.log"), "# startlog\nnot a marker\n\n# end \n# endlog\n");
  const tool_result junk = run_export({"--format", "prom", dir.file("junk.log")});
  ASSERT_EQ(junk.exit_status, 0) << junk.err;
  EXPECT_EQ(sample(junk.out, "rpcsight_export_skipped_lines_total"), "3") << junk.out;
}

// One entry naming file counters of two folders, each with its count.
std::string log_of_files(const std::vector<std::pair<std::string, int>>& files) {
  std::string log =
      "# startlog\n# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n"
      "# file counters  x\n#\n";
  for (const auto& [name, count] : files) {
    log += name + ": " + std::to_string(count) + " (" + std::to_string(count) + ")\n";
  }
  return log + "#\n# end\n# endlog\n";
}

// --files-matching keeps the file counters that any of its patterns
// matches, in the log's order, and --top keeps the highest of those.
TEST(ExportPrometheus, FilesMatchingKeepsTheCountersOfItsPatternsAndTopTheHighestOfThem) {
  temp_dir dir;
  const std::string log = dir.file("files.log");
  write_file(log, log_of_files({{"/export/home/a", 5},
                                {"/export/src/main.c", 9},
                                {"/export/home/b", 7},
                                {"/var/mail/root", 8}}));
  struct row {
    std::vector<std::string> words;
    std::vector<std::string> files;
  };
  const std::vector<row> rows = {
      {{"--files"}, {"/export/home/a", "/export/src/main.c", "/export/home/b", "/var/mail/root"}},
      {{"--files-matching", "/export/home/*"}, {"/export/home/a", "/export/home/b"}},
      {{"--files-matching=/export/home/*", "--files-matching", "*.c"},
       {"/export/home/a", "/export/src/main.c", "/export/home/b"}},
      {{"--files-matching", "/export/home/*", "--top", "1"}, {"/export/home/b"}},
      {{"--files-matching", "/export/[hs]*", "--top", "2"},
       {"/export/src/main.c", "/export/home/b"}},
      {{"--files", "--files-matching", "/nowhere/*"}, {}},
  };
  for (const row& r : rows) {
    std::vector<std::string> words = {"--format", "prom"};
    words.insert(words.end(), r.words.begin(), r.words.end());
    words.push_back(log);
    SCOPED_TRACE(words[2] + " " + words[3]);
    const tool_result result = run_export(words);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> expected;
    for (const std::string& file : r.files) {
      expected.push_back("rpcsight_file_calls_total{file=\"" + file + "\"} " +
                         std::string(file == "/export/home/a"       ? "5"
                                     : file == "/export/src/main.c" ? "9"
                                     : file == "/export/home/b"     ? "7"
                                                                    : "8"));
    }
    std::vector<std::string> samples = family_lines(result.out, "rpcsight_file_calls_total");
    std::erase_if(samples, [](const std::string& line) { return line[0] == '#'; });
    EXPECT_EQ(samples, expected) << result.out;
  }
  const tool_result json_run = run_export({"--files-matching", "*", log});
  EXPECT_EQ(json_run.exit_status, 2);
  EXPECT_EQ(
      json_run.err.rfind(
          export_program_path() + ": --files-matching works with --format prom, not json\n", 0),
      0u)
      << json_run.err;
}

}  // namespace
}  // namespace rpcsight_test
