// The export's rates, peaks, traffic shares and comparisons checked against
// the log's own sums, on logs made here with pauses, rotations, several
// reports, clocks that go back and partial first and last buckets: every
// expected figure is worked out from the entries' dates and counts by the
// rules the manual gives, not taken from the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;

// Seconds from 2026-12-01T00:00:00, within December.
using seconds = long long;

std::string iso(seconds t) {
  char text[64];
  std::snprintf(text, sizeof text, "2026-12-%02lldT%02lld:%02lld:%02lld", 1 + t / 86400,
                t / 3600 % 24, t / 60 % 60, t % 60);
  return text;
}

// A run of `count` entries `step` seconds apart from `start`.
struct stretch {
  seconds start;
  int count;
  seconds step;
};

// One log file: its stretches, each opened by a start-of-log marker or
// not, and closed by an end-of-log marker or not.
struct part {
  bool starts_log;
  std::vector<stretch> stretches;
  bool ends_log;
};

struct made_entry {
  seconds date;
  long long network, to_host, dropped;
  std::vector<long long> categories;  // the 16
  std::map<std::string, long long> counters;
};

// The entry numbered `n`: counts that differ from entry to entry, and an
// NFS counter that only odd entries name.
made_entry entry_of(int n, seconds date) {
  made_entry e{date, 1000 + n * 37 % 500, 0, n % 3, std::vector<long long>(16, 0), {}};
  e.to_host = e.network / 2;
  e.categories[0] = n % 11;
  e.categories[2] = 50 + n % 13;
  e.categories[3] = 20 + n % 5;
  e.categories[5] = 1;
  e.categories[8] = 300;
  e.categories[15] = n % 7;
  e.counters["/export/a"] = 10 + n * 7 % 17;
  if (n % 2 == 1) e.counters["/export/b"] = n % 9;
  return e;
}

const char* const CATEGORY_NAMES[16] = {
    "NFS3 Read",          "NFS3 Write",         "NFS Read",           "NFS Write",
    "NFS Mount",          "Port Mapper",        "RPC Authorization",  "Other RPC Packets",
    "TCP Packets",        "UDP Packets",        "ICMP Packets",       "Routing Control",
    "Address Resolution", "Reverse Addr Resol", "Ethernet Broadcast", "Other Packets"};

std::string text_of(const made_entry& e) {
  char date[64];
  const seconds t = e.date;
  std::snprintf(date, sizeof date, "Date: Tue Dec %02lld %02lld:%02lld:%02lld 2026\n",
                1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60);
  std::string text = "# begin\n#\n" + std::string(date) + "#\n# total packets  x\n#\n";
  text += "Interval Packets: " + std::to_string(e.network) + " " + std::to_string(e.to_host) + " " +
          std::to_string(e.dropped) + "\n#\n# packet counters  x\n#\n";
  for (int i = 0; i < 16; ++i) {
    text += std::string(CATEGORY_NAMES[i]) + ": " + std::to_string(e.categories[i]) + " 0% 0\n";
  }
  text += "#\n# nfs counters  x\n#\n";
  for (const auto& [name, count] : e.counters) {
    text += name + ": " + std::to_string(count) + " 0% 0 (1/2)\n";
  }
  return text + "#\n# end\n";
}

// What a report holds, as the manual's rules work it out: its entries,
// each with the seconds it covers.
struct expected_report {
  std::vector<made_entry> entries;
  std::vector<seconds> covered;
};

// The logs' files, and the reports they make. An entry covers the interval
// from the dated entry before it in its log; the first as long as the
// interval after it; an interval of zero or less nothing; an interval more
// than twice the last one above zero is a pause, and its entry covers one
// interval of that length.
struct made_logs {
  std::vector<std::string> files;
  std::vector<expected_report> reports;
};

made_logs make_logs(const std::vector<part>& parts) {
  made_logs made;
  std::vector<made_entry> log;  // since the last start-of-log marker
  std::vector<seconds> covered;
  seconds steady = 0;
  int n = 0;
  for (const part& p : parts) {
    std::string text;
    if (p.starts_log) {
      text += "# startlog\n#    Packets from: server\n#    Packets to:   client\n";
      log.clear();
      covered.clear();
      steady = 0;
    }
    for (const stretch& s : p.stretches) {
      for (int i = 0; i < s.count; ++i) {
        const made_entry e = entry_of(n++, s.start + i * s.step);
        text += text_of(e);
        seconds c = 0;
        if (!log.empty()) {
          const seconds interval = e.date - log.back().date;
          if (interval > 0) c = steady > 0 && interval > 2 * steady ? steady : interval;
          if (interval > 0) steady = interval;
          if (log.size() == 1) covered[0] = c;
        }
        log.push_back(e);
        covered.push_back(c);
      }
    }
    if (p.ends_log) {
      text += "# endlog\n";
      made.reports.push_back({log, covered});
    }
    made.files.push_back(text);
  }
  if (!parts.back().ends_log) made.reports.push_back({log, covered});
  return made;
}

// The series of a bucket by the names the rows give them, with their
// counts.
std::map<std::string, long long> series_of(const json& part) {
  std::map<std::string, long long> series;
  for (const char* scope : {"network", "to_host", "dropped"}) {
    series[std::string("packets ") + scope] = part["packets"][scope].get<long long>();
  }
  for (const json& category : part["categories"]) {
    series["category " + category["name"].get<std::string>()] = category["count"].get<long long>();
  }
  for (const char* group : {"rpc", "nfs"}) {
    series[std::string("traffic ") + group] = part["traffic"][group]["count"].get<long long>();
  }
  for (const json& counter : part["nfs_counters"]) {
    series["nfs " + counter["name"].get<std::string>()] = counter["count"].get<long long>();
  }
  return series;
}

// The report's peaks by the same names.
std::map<std::string, json> peaks_of(const json& report) {
  std::map<std::string, json> peaks;
  const json& p = report["peaks"];
  for (const char* scope : {"network", "to_host", "dropped"}) {
    peaks[std::string("packets ") + scope] = p["packets"][scope];
  }
  for (const json& category : p["categories"]) {
    peaks["category " + category["name"].get<std::string>()] = category["peak"];
  }
  for (const char* group : {"rpc", "nfs"})
    peaks[std::string("traffic ") + group] = p["traffic"][group];
  for (const json& counter : p["nfs_counters"]) {
    peaks["nfs " + counter["name"].get<std::string>()] = counter["peak"];
  }
  return peaks;
}

json export_json(const std::vector<std::string>& words) {
  const tool_result result = run_export(words);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.out.empty() ? json() : json::parse(result.out);
}

struct figures_case {
  const char* name;
  std::vector<part> parts;
  seconds width;
  const char* bucket;
};

void PrintTo(const figures_case& c, std::ostream* out) { *out << c.name; }

class ExportFigures : public testing::TestWithParam<figures_case> {
 protected:
  void SetUp() override {
    made_ = make_logs(GetParam().parts);
    for (std::size_t i = 0; i < made_.files.size(); ++i) {
      // Named in the order given, not as a rotation family, which the
      // export would read oldest first.
      paths_.push_back(dir_.file("part" + std::to_string(i) + ".log"));
      write_file(paths_.back(), made_.files[i]);
    }
  }
  std::vector<std::string> words(std::vector<std::string> options) const {
    options.insert(options.end(), paths_.begin(), paths_.end());
    return options;
  }

  temp_dir dir_;
  made_logs made_;
  std::vector<std::string> paths_;
};

// Each bucket covers what its entries cover, and the report all of them.
TEST_P(ExportFigures, EachBucketCoversTheSecondsOfItsEntries) {
  const figures_case& c = GetParam();
  const json document = export_json(words({"--bucket", c.bucket}));
  ASSERT_EQ(document["schema_version"], 3);
  ASSERT_EQ(document["reports"].size(), made_.reports.size());
  for (std::size_t r = 0; r < made_.reports.size(); ++r) {
    SCOPED_TRACE("report " + std::to_string(r + 1));
    const expected_report& expected = made_.reports[r];
    std::map<std::string, seconds> by_bucket;
    seconds total = 0;
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
      by_bucket[iso(expected.entries[i].date / c.width * c.width)] += expected.covered[i];
      total += expected.covered[i];
    }
    const json& report = document["reports"][r];
    EXPECT_EQ(report["covered_seconds"], total);
    std::map<std::string, seconds> exported;
    for (const json& bucket : report["buckets"]) {
      exported[bucket["start"].get<std::string>()] += bucket["covered_seconds"].get<seconds>();
    }
    EXPECT_EQ(exported, by_bucket);
  }
}

// A peak is the bucket with the highest count over covered seconds, the
// first on a tie; its rate is its count over its seconds. The busiest
// bucket has the most network packets.
TEST_P(ExportFigures, PeaksAreTheHighestRatesOverTheBuckets) {
  const figures_case& c = GetParam();
  const json document = export_json(words({"--bucket", c.bucket}));
  for (const json& report : document["reports"]) {
    SCOPED_TRACE("report " + report["report"].dump());
    std::map<std::string, json> expected;  // the best bucket so far
    std::map<std::string, double> best;
    json busiest;
    for (const json& bucket : report["buckets"]) {
      const seconds covered = bucket["covered_seconds"].get<seconds>();
      if (busiest.is_null() ||
          bucket["packets"]["network"].get<long long>() > busiest["packets"]["network"]) {
        busiest = bucket;
      }
      if (covered <= 0) continue;
      for (const auto& [name, count] : series_of(bucket)) {
        const double rate = static_cast<double>(count) / static_cast<double>(covered);
        if (!best.contains(name) || rate > best[name]) {
          best[name] = rate;
          expected[name] = bucket["start"];
        }
      }
    }
    for (const auto& [name, peak] : peaks_of(report)) {
      SCOPED_TRACE(name);
      if (!expected.contains(name)) {
        EXPECT_TRUE(peak.is_null()) << peak;
        continue;
      }
      ASSERT_FALSE(peak.is_null());
      EXPECT_EQ(peak["start"], expected[name]);
      EXPECT_EQ(peak["rate"].get<double>(), best[name]);
      EXPECT_EQ(peak["rate"].get<double>(),
                peak["count"].get<double>() / peak["covered_seconds"].get<double>());
    }
    if (busiest.is_null()) {
      EXPECT_TRUE(report["busiest_bucket"].is_null());
    } else {
      EXPECT_EQ(report["busiest_bucket"]["start"], busiest["start"]);
      EXPECT_EQ(report["busiest_bucket"]["count"], busiest["packets"]["network"]);
    }
  }
}

// The RPC and NFS traffic add up their categories, and their shares are
// those of the categories added up.
TEST_P(ExportFigures, TrafficSharesSumAsTheirCategories) {
  const json document = export_json(words({"--bucket", GetParam().bucket}));
  for (const json& report : document["reports"]) {
    std::vector<json> parts = {report};
    for (const json& bucket : report["buckets"]) parts.push_back(bucket);
    for (const json& p : parts) {
      for (const auto& [group, count] : {std::pair{"rpc", 8}, std::pair{"nfs", 5}}) {
        SCOPED_TRACE(group);
        long long total = 0;
        double shares = 0;
        for (int i = 0; i < count; ++i) {
          total += p["categories"][i]["count"].get<long long>();
          shares += p["categories"][i]["share"].get<double>();
        }
        EXPECT_EQ(p["traffic"][group]["count"], total);
        EXPECT_NEAR(p["traffic"][group]["share"].get<double>(), shares, 1e-4 * (1 + shares));
      }
    }
  }
}

// Each bucket beside the bucket one width (and one day) before it in the
// output, null where there is none; CSV carries the same counts and
// seconds, and its peak rows are the document's peaks.
TEST_P(ExportFigures, EachBucketIsComparedWithTheOneADurationBefore) {
  const figures_case& c = GetParam();
  for (const seconds duration : {c.width, seconds{86400}}) {
    const std::string compare = duration % 86400 == 0 ? std::to_string(duration / 86400) + "d"
                                                      : std::to_string(duration / 60) + "m";
    SCOPED_TRACE("--compare " + compare);
    const tool_result result = run_export(words({"--bucket", c.bucket, "--compare", compare}));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const json document = json::parse(result.out);
    std::map<std::string, json> given;  // the buckets given so far, by start
    bool missing = false;
    for (const json& report : document["reports"]) {
      for (const json& bucket : report["buckets"]) {
        const std::string start = bucket["start"].get<std::string>();
        seconds t = 0;
        long long day = 0, h = 0, m = 0, s = 0;
        std::sscanf(start.c_str(), "2026-12-%lldT%lld:%lld:%lld", &day, &h, &m, &s);
        t = (day - 1) * 86400 + h * 3600 + m * 60 + s;
        const std::string earlier = iso(t - duration);
        if (!given.contains(earlier)) {
          EXPECT_TRUE(bucket["compared"].is_null()) << start;
          missing = true;
        } else {
          const json& compared = bucket["compared"];
          ASSERT_FALSE(compared.is_null()) << start;
          EXPECT_EQ(compared["start"], earlier);
          EXPECT_EQ(compared["covered_seconds"], given[earlier]["covered_seconds"]);
          std::map<std::string, long long> expected = series_of(given[earlier]);
          for (auto& [name, count] : series_of(bucket)) {
            if (!expected.contains(name)) expected[name] = 0;
          }
          std::erase_if(expected,
                        [&](const auto& item) { return !series_of(bucket).contains(item.first); });
          EXPECT_EQ(series_of(compared), expected) << start;
        }
        given[start] = bucket;
      }
    }
    EXPECT_EQ(result.err.find("the logs do not reach back " + compare) != std::string::npos,
              missing)
        << result.err;
  }
}

TEST_P(ExportFigures, CsvRowsCarryTheSecondsAndThePeaks) {
  const figures_case& c = GetParam();
  const json document = export_json(words({"--bucket", c.bucket}));
  const tool_result csv = run_export(words({"--format", "csv", "--bucket", c.bucket}));
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  std::map<std::string, std::string> covered;  // report and start: seconds
  std::map<std::string, std::string> peaks;    // report, kind and name: start, count, seconds
  std::istringstream rows(csv.out);
  std::string row;
  std::getline(rows, row);
  EXPECT_TRUE(row.ends_with(",partial,covered_seconds,compared_count,compared_covered_seconds\r"));
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    std::stringstream split(row.substr(0, row.size() - 1));
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (row.ends_with(",\r")) fields.emplace_back();
    ASSERT_EQ(fields.size(), 32u) << row;
    const std::string& kind = fields[5];
    if (kind == "peak_packets" || kind == "peak_traffic" || kind == "busiest") {
      peaks[fields[1] + " " + kind + " " + fields[6]] =
          fields[2] + " " + fields[7] + " " + fields[29];
    } else if (kind == "packets") {
      covered[fields[1] + " " + fields[2]] = fields[29];
    }
  }
  std::map<std::string, std::string> expected_covered, expected_peaks;
  for (const json& report : document["reports"]) {
    const std::string number = report["report"].dump();
    for (const json& bucket : report["buckets"]) {
      expected_covered[number + " " + bucket["start"].get<std::string>()] =
          bucket["covered_seconds"].dump();
    }
    const auto peak = [&](const std::string& key, const json& p) {
      if (p.is_null()) return;
      std::string text = p["start"].get<std::string>();
      for (const char* field : {"count", "covered_seconds"})
        text.append(" ").append(p[field].dump());
      std::string where = number;
      where.append(" ").append(key);
      expected_peaks[where] = text;
    };
    for (const char* scope : {"network", "to_host", "dropped"}) {
      peak(std::string("peak_packets ") + scope, report["peaks"]["packets"][scope]);
    }
    for (const char* group : {"rpc", "nfs"}) {
      peak(std::string("peak_traffic ") + group, report["peaks"]["traffic"][group]);
    }
    peak("busiest network", report["busiest_bucket"]);
  }
  EXPECT_EQ(covered, expected_covered);
  EXPECT_EQ(peaks, expected_peaks);
}

constexpr seconds HOUR = 3600, DAY = 86400;

INSTANTIATE_TEST_SUITE_P(
    Logs, ExportFigures,
    testing::Values(
        // From 00:30:10 to past 04:10: the first and last hours partial.
        figures_case{"partial edges", {{true, {{30 * 60 + 10, 1340, 10}}, true}}, HOUR, "1h"},
        // A monitor that stood for an hour and a half, then went on.
        figures_case{"a pause", {{true, {{0, 180, 20}, {HOUR + 5400, 180, 20}}, true}}, HOUR, "1h"},
        // Rotated logs, each its own log, the second going on where the
        // first stopped, over two days.
        figures_case{"rotations",
                     {{true, {{22 * HOUR, 300, 60}}, true}, {true, {{27 * HOUR, 1500, 60}}, true}},
                     HOUR,
                     "1h"},
        // A report, then more of the same log without a start-of-log
        // marker and a second end-of-log marker: the second report covers
        // both.
        figures_case{"several reports",
                     {{true, {{DAY, 200, 30}}, true}, {false, {{DAY + 6000, 200, 30}}, true}},
                     600,
                     "10m"},
        // The clock goes back half an hour, and stands still once.
        figures_case{
            "the clock goes back",
            {{true, {{2 * DAY, 100, 30}, {2 * DAY + 1200, 100, 30}, {2 * DAY + 4170, 3, 0}}, true}},
            HOUR,
            "1h"},
        figures_case{"days", {{true, {{5 * HOUR, 400, 600}}, false}}, DAY, "1d"},
        figures_case{"a lone entry", {{true, {{HOUR, 1, 10}}, true}}, HOUR, "1h"}),
    [](const testing::TestParamInfo<figures_case>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace rpcsight_test
