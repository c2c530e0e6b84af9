// rpcsight-export --format html, read without a browser: the charts' data
// the page embeds comes from the same figures as --format json, every text
// from the log is escaped for its place, and the page chooses its points.
// The browser tests (tests/browser) load the same pages in Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "run_tool.h"
#include "sanitizers.h"
#include "test_logs.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;
using seconds_since_1970 = std::int64_t;

seconds_since_1970 days_since_1970(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
      .time_since_epoch()
      .count();
}

std::chrono::year_month_day civil(seconds_since_1970 time) {
  using namespace std::chrono;
  return year_month_day{
      sys_days{std::chrono::days{time >= 0 ? time / 86400 : -((-time + 86399) / 86400)}}};
}

// "Date: Mon Jan  1 12:00:00 1900" and its line feed, as the monitor writes it.
std::string date_line(seconds_since_1970 time) {
  using namespace std::chrono;
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const year_month_day date = civil(time);
  const seconds_since_1970 in_day = time - sys_days{date}.time_since_epoch().count() * 86400;
  char line[64];
  std::snprintf(line, sizeof line, "Date: %s %s %2u %02d:%02d:%02d %04d\n",
                days[weekday{sys_days{date}}.c_encoding()],
                months[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60), static_cast<int>(date.year()));
  return line;
}

// A small entry of 100 network packets, dated `time`.
std::string entry_at(seconds_since_1970 time) {
  return "# begin\n#\n" + date_line(time) +
         "#\n# total packets  x\n#\nInterval Packets: 100 40 2\n#\n"
         "# packet counters  x\n#\nNFS Read: 10 5% 10\n#\n"
         "# nfs counters  x\n#\n/export/home: 7 1% 7 (1/2/3)\n#\n# end\n";
}

const std::string LOG_START = "# startlog\n#    Packets from: server\n#    Packets to:   client\n";

// One log of `count` entries, `step` seconds apart from `first`.
std::string evenly_dated_log(seconds_since_1970 first, seconds_since_1970 step, int count) {
  std::string log = LOG_START;
  for (int i = 0; i < count; ++i) log += entry_at(first + step * i);
  return log + "# endlog\n";
}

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

// The chart of a report's data named `name`: "packets", "nfs".
const json& chart_of(const json& report, const std::string& name) {
  for (const json& chart : report["charts"]) {
    if (chart["id"] == report["id"].get<std::string>() + "-" + name) return chart;
  }
  ADD_FAILURE() << "no chart " << name;
  static const json none = json::object();
  return none;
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
    long long totals[3] = {0, 0, 0}, nfs_read = 0, nfs_calls = 0;
    std::size_t dated = 0;
    for (const json& bucket : report["buckets"]) {
      if (bucket["start"].is_null()) continue;
      ++dated;
      totals[0] += bucket["packets"]["network"].get<long long>();
      totals[1] += bucket["packets"]["to_host"].get<long long>();
      totals[2] += bucket["packets"]["dropped"].get<long long>();
      nfs_read += bucket["categories"][2]["count"].get<long long>();
      for (const json& counter : bucket["nfs_counters"])
        nfs_calls += counter["count"].get<long long>();
    }
    EXPECT_EQ(page["bucket_seconds"], 3600);
    EXPECT_EQ(page["times"].size(), dated);
    if (dated < 2) {
      EXPECT_TRUE(page["charts"].empty());
      continue;
    }
    const json& packets = chart_of(page, "packets");
    const json& dropped = chart_of(page, "dropped");
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sum(packets["values"], i), totals[i]);
    EXPECT_EQ(dropped["labels"], json::parse(R"(["dropped"])"));
    EXPECT_EQ(sum(dropped["values"], 0), totals[2]);
    const json& rpc = chart_of(page, "rpc");
    EXPECT_EQ(rpc["labels"][0], "NFS Read");
    EXPECT_EQ(sum(rpc["values"], 0), nfs_read);
    // The top counters and the rest summed hold every call.
    const json& nfs = chart_of(page, "nfs");
    long long charted = 0;
    for (std::size_t i = 0; i < nfs["labels"].size(); ++i) charted += sum(nfs["values"], i);
    EXPECT_EQ(charted, nfs_calls);
    // The log names 12 NFS counters: eight, and the rest.
    if (report["nfs_counters"].size() > 8) {
      EXPECT_EQ(nfs["labels"].size(), 9u);
      EXPECT_EQ(nfs["rest"], true);
      EXPECT_EQ(nfs["rest_count"], report["nfs_counters"].size() - 8);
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
  for (std::size_t at = page.find("<script"); at != std::string::npos;
       at = page.find("<script", at + 1)) {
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
  const json labels = chart_of(data["reports"][0], "nfs")["labels"];
  EXPECT_EQ(labels[0], "</script><script>alert(1)</script>");
  // A stray byte is written as the other formats write it.
  EXPECT_NE(page.find("/export/\\xE9t\\xE9.txt"), std::string::npos);
}

TEST(ExportHtml, EveryPlaceOfTheTemplateIsFilled) {
  for (const char* log :
       {"examples/sample.log", "tests/golden/empty.log", "tests/golden/two-logs.log"}) {
    SCOPED_TRACE(log);
    const std::string page = page_of({source_path(log)});
    // Outside the embedded scripts and styles, whose code is the libraries'.
    std::string markup = page;
    for (const char* element : {"script", "style"}) {
      const std::string open = std::string("<") + element,
                        close = std::string("</") + element + ">";
      for (std::size_t at = markup.find(open); at != std::string::npos;
           at = markup.find(open, at + 1)) {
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

// The notes of the page's sections and of its header, as text.
std::vector<std::string> notes_of(const std::string& page) {
  std::vector<std::string> notes;
  const std::string open = "<p class=\"note\">";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const std::size_t begin = at + open.size();
    notes.push_back(page.substr(begin, page.find("</p>", begin) - begin));
  }
  return notes;
}

// Where a point of `months` calendar months that holds `time` starts, from
// January of the year 0, as the manual page tells.
std::string month_point(seconds_since_1970 time, int months) {
  const std::chrono::year_month_day date = civil(time);
  const int month = static_cast<int>(date.year()) * 12 +
                    static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  const int first = month / months * months;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-01T00:00:00", first / 12, first % 12 + 1);
  return iso;
}

TEST(ExportHtml, PastAWeekThePageTakesCalendarMonthsQuartersAndYears) {
  struct row {
    const char* what;
    seconds_since_1970 first;
    seconds_since_1970 step;
    int count;
    int months;  // of the points the page chooses
  };
  const seconds_since_1970 day = 86400;
  const row rows[] = {
      // Weeks would be too many; a week's entries may fall in two months.
      {"daily entries over 10 years", days_since_1970(2020, 1, 1) * day + 3600, day, 3653, 1},
      {"weekly entries from 1900 over 20 years", days_since_1970(1900, 1, 1) * day + 43200, 7 * day,
       1044, 1},
      {"weekly entries over 50 years", days_since_1970(1900, 1, 1) * day, 7 * day, 2609, 3},
      {"weekly entries over 200 years", days_since_1970(1900, 1, 1) * day, 7 * day, 10436, 12},
  };
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string log = dir.file("dated.log");
    write_file(log, evenly_dated_log(r.first, r.step, r.count));
    const json report = data_of(page_of({log}))["reports"][0];
    EXPECT_TRUE(report["bucket_seconds"].is_null());
    EXPECT_EQ(report["bucket_months"], r.months);
    // Each point holds exactly the entries dated in its months.
    std::map<std::string, long long> expected;
    for (int i = 0; i < r.count; ++i) expected[month_point(r.first + r.step * i, r.months)] += 100;
    ASSERT_LE(report["times"].size(), 500u);
    ASSERT_EQ(report["times"].size(), expected.size());
    const json& packets = report["charts"][0]["values"];
    std::size_t i = 0;
    for (const auto& [start, network] : expected) {
      EXPECT_EQ(report["times"][i], start);
      EXPECT_EQ(packets[i][0], network) << start;
      ++i;
    }
  }
}

TEST(ExportHtml, ABucketTooFineForTheChartsIsCoarsenedAndThePageSaysSo) {
  struct row {
    const char* bucket;
    seconds_since_1970 step;
    int count;
    long long seconds;  // of the points drawn
    std::vector<std::string> notes;
    std::string told;  // on standard error
  };
  const row rows[] = {
      {"entry",
       10,
       1200,
       30,
       {"There are too many entries for a chart of at most 500 points: each point adds up 30 "
        "seconds."},
       "report 1: too many entries for a chart of at most 500 points: each point adds up 30 "
       "seconds\n"},
      {"1h",
       3600,
       720,
       10800,
       {"There are too many buckets of 1 hour for a chart of at most 500 points: each point adds "
        "up 3 hours."},
       "report 1: too many buckets of 1 hour for a chart of at most 500 points: each point adds "
       "up 3 hours\n"},
      // 2026-01-01 is a Thursday, inside the week of its point; the last
      // day, 2028-03-09, a Thursday too.
      {"1d",
       86400,
       800,
       604800,
       {"There are too many buckets of 1 day for a chart of at most 500 points: each point adds "
        "up 1 week.",
        "The log begins or ends inside the shaded points: they hold only part of their week, and "
        "are drawn at the rate of the part they hold."},
       "report 1: too many buckets of 1 day for a chart of at most 500 points: each point adds "
       "up 1 week\n"},
      {"1h", 3600, 300, 3600, {}, ""},
  };
  temp_dir dir;
  const std::string log = dir.file("dated.log");
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.bucket) + " over " + std::to_string(r.count));
    write_file(log, evenly_dated_log(days_since_1970(2026, 1, 1) * 86400, r.step, r.count));
    const tool_result result = run_export({"--format", "html", "--bucket", r.bucket, log});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Standard error says it too, once, naming the report.
    EXPECT_EQ(result.err, r.told.empty() ? "" : export_program_path() + ": " + r.told);
    const std::string& page = result.out;
    const json report = data_of(page)["reports"][0];
    EXPECT_EQ(report["bucket_seconds"], r.seconds);
    EXPECT_LE(report["times"].size(), 500u);
    EXPECT_EQ(sum(report["charts"][0]["values"], 0), 100LL * r.count);
    EXPECT_EQ(notes_of(page), r.notes);
  }
}

// The page judges its own points as the export judges a bucket, at the
// width it draws them in: with the buckets asked for, the page's partial
// points are the buckets', and where it chose the width, the points at its
// edges are judged at that width.
TEST(ExportHtml, ThePageMarksThePointsTheLogBeginsOrEndsInside) {
  struct row {
    const char* what;
    const char* bucket;        // nullptr: the page chooses
    seconds_since_1970 first;  // from 2026-12-18 00:00
    seconds_since_1970 step;
    int count;
    long long seconds;  // of the points drawn
    std::vector<std::size_t> partial;
  };
  const seconds_since_1970 noon = seconds_since_1970{12} * 3600;
  const row rows[] = {
      {"hours from 12:30 to 14:40", "1h", noon + 1800, 600, 14, 3600, {0, 2}},
      {"hours from 12:00 to 14:50", "1h", noon, 600, 18, 3600, {}},
      {"entries", "entry", noon + 1800, 600, 14, 0, {}},
      // Days from Friday 2026-12-18 to Saturday 2027-01-16: ISO weeks from
      // Monday 2026-12-14 to Monday 2027-01-11.
      {"weeks", "1w", 0, 86400, 30, 604800, {0, 4}},
      {"months", "1mo", 0, 86400, 60, 0, {0, 2}},
      // Five days of entries ten minutes apart: points of 30 minutes.
      {"half hours from 12:40", nullptr, noon + 2400, 600, 720, 1800, {0, 240}},
      {"half hours from 12:00", nullptr, noon, 600, 720, 1800, {}},
  };
  temp_dir dir;
  const std::string log = dir.file("dated.log");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file(log,
               evenly_dated_log(days_since_1970(2026, 12, 18) * 86400 + r.first, r.step, r.count));
    std::vector<std::string> words;
    if (r.bucket != nullptr) words = {"--bucket", r.bucket};
    words.push_back(log);
    const std::string page = page_of(words);
    const json report = data_of(page)["reports"][0];
    if (r.seconds != 0) {
      EXPECT_EQ(report["bucket_seconds"], r.seconds);
    }
    EXPECT_EQ(report["partial"].get<std::vector<std::size_t>>(), r.partial);
    const std::vector<std::string> notes = notes_of(page);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& note) {
                              return note.find("shaded points") != std::string::npos;
                            }),
              r.partial.empty() ? 0 : 1);
    if (r.bucket == nullptr) continue;
    // The same buckets as the JSON document's, partial where they are.
    const json buckets = json::parse(run_export(words).out)["reports"][0]["buckets"];
    ASSERT_EQ(buckets.size(), report["times"].size());
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      const bool marked = std::find(r.partial.begin(), r.partial.end(), i) != r.partial.end();
      EXPECT_EQ(buckets[i]["partial"], marked) << buckets[i]["start"];
      EXPECT_EQ(buckets[i]["start"], report["times"][i]);
    }
  }
}

// A log of `count` entries `step` seconds apart from `first`, but for
// those from `pause` to `resume`, whose counts change from entry to entry,
// with `nfs` NFS counters and `files` file counters.
std::string varied_log(seconds_since_1970 first, seconds_since_1970 step, int count, int nfs,
                       int files, seconds_since_1970 pause = 0, seconds_since_1970 resume = 0) {
  std::string log = LOG_START;
  for (int i = 0; i < count; ++i) {
    const seconds_since_1970 time = first + step * i;
    if (time >= pause && time < resume) continue;
    const int network = 1000 + (i * 37) % 1013;
    log += "# begin\n#\n" + date_line(time) +
           "#\n# total packets  x\n#\nInterval Packets: " + std::to_string(network) + " " +
           std::to_string(network / 2) + " " + std::to_string(i % 7) +
           "\n#\n# packet counters  x\n#\nNFS Read: " + std::to_string(network / 5) +
           " 5% 0\nNFS Write: " + std::to_string((i * 13) % 97) +
           " 1% 0\n#\n# nfs counters  x\n#\n";
    for (int k = 0; k < nfs; ++k) {
      const int calls = (i * (k + 3)) % 89 + k;
      log += "/export/vol" + std::to_string(k) + ": " + std::to_string(calls) + " 1% " +
             std::to_string(calls) + " (" + std::to_string(calls) + ")\n";
    }
    log += "#\n# file counters  x\n#\n";
    for (int k = 0; k < files; ++k) {
      const int calls = (i * (k + 5)) % 61;
      log += "/export/vol" + std::to_string(k % 8) + "/file" + std::to_string(k) +
             ".dat: " + std::to_string(calls) + " 1% " + std::to_string(calls) + " (0/" +
             std::to_string(calls) + ")\n";
    }
    log += "#\n# end\n";
  }
  return log + "# endlog\n";
}

// A count of the JSON document over `covered` seconds, as the page's data
// gives it: null where the seconds are 0.
json rate_of(const json& count, const json& covered) {
  if (covered.get<long long>() <= 0) return nullptr;
  return static_cast<double>(count.get<long long>()) / covered.get<double>();
}

// With the buckets asked for, the page's points are the JSON document's
// buckets: their covered seconds, their rates (the counts over those
// seconds, a partial bucket's as any other's), the rates of the buckets
// they are compared with, and the peaks where the document puts them; and
// the cards show the document's peak and busiest bucket.
TEST(ExportHtml, ThePointsHaveTheRatesPeaksAndComparisonsOfTheJsonDocument) {
  temp_dir dir;
  const std::string log = dir.file("varied.log");
  // From 08:25, with a pause from 14:00 to 17:00: partial first and last
  // hours, and hours that the logs do not reach back two hours from.
  const seconds_since_1970 day = days_since_1970(2026, 12, 18) * 86400, hour = 3600;
  write_file(log,
             varied_log(day + hour * 8 + 1500, 600, 120, 10, 3, day + hour * 14, day + hour * 17));
  const std::vector<std::string> words = {"--bucket", "1h", "--compare", "2h", log};
  const tool_result html =
      run_export({"--format", "html", "--bucket", "1h", "--compare", "2h", log});
  ASSERT_EQ(html.exit_status, 0) << html.err;
  const json page = data_of(html.out)["reports"][0];
  const json report = json::parse(run_export(words).out)["reports"][0];
  const json& buckets = report["buckets"];
  ASSERT_EQ(page["times"].size(), buckets.size());
  EXPECT_EQ(page["compare_seconds"], 7200);
  const json& packets = chart_of(page, "packets");
  const json& nfs = chart_of(page, "nfs");
  std::vector<std::size_t> partial;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const json& b = buckets[i];
    SCOPED_TRACE(b["start"].get<std::string>());
    EXPECT_EQ(page["times"][i], b["start"]);
    EXPECT_EQ(page["covered"][i], b["covered_seconds"]);
    if (b["partial"].get<bool>()) partial.push_back(i);
    EXPECT_EQ(packets["values"][i][0], b["packets"]["network"]);
    EXPECT_EQ(packets["rates"][i][0], rate_of(b["packets"]["network"], b["covered_seconds"]));
    EXPECT_EQ(nfs["rates"][i][0], rate_of(b["nfs_counters"][0]["count"], b["covered_seconds"]));
    const json& compared = b["compared"];
    if (compared.is_null()) {
      EXPECT_TRUE(packets["earlier"][i].is_null());
    } else {
      EXPECT_EQ(packets["earlier"][i][1],
                rate_of(compared["packets"]["to_host"], compared["covered_seconds"]));
    }
  }
  EXPECT_EQ(page["partial"].get<std::vector<std::size_t>>(), partial);
  EXPECT_EQ(partial, (std::vector<std::size_t>{0, buckets.size() - 1}));
  const auto point_of = [&](const json& peak) {
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      if (buckets[i]["start"] == peak["start"]) return json(i);
    }
    return json();
  };
  const json& peak = report["peaks"]["packets"]["network"];
  EXPECT_EQ(packets["peaks"][0], json({{"point", point_of(peak)}, {"rate", peak["rate"]}}));
  const json& nfs_peak = report["peaks"]["nfs_counters"][0]["peak"];
  EXPECT_EQ(nfs["peaks"][0], json({{"point", point_of(nfs_peak)}, {"rate", nfs_peak["rate"]}}));
  // The rest of the counters has no peak of its own.
  EXPECT_EQ(nfs["labels"].back(), "other");
  EXPECT_TRUE(nfs["peaks"].back().is_null());

  std::string busiest = report["busiest_bucket"]["start"].get<std::string>().substr(0, 16);
  busiest[10] = ' ';
  EXPECT_NE(html.out.find("<dt>Busiest hour</dt><dd><span class=\"card-value\">" + busiest + "<"),
            std::string::npos);
  std::string peak_start = peak["start"].get<std::string>().substr(0, 16);
  peak_start[10] = ' ';
  EXPECT_NE(html.out.find("the hour from <span class=\"whole\">" + peak_start + "</span>"),
            std::string::npos);
  // The hours from 08:00 and 17:00 have none two hours before them.
  std::size_t missing = 0;
  for (const json& b : buckets) missing += b["compared"].is_null() ? 1 : 0;
  EXPECT_EQ(missing, 4u);
  const std::vector<std::string> notes = notes_of(html.out);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "The dashed lines are the same series 2 hours earlier. The logs do not reach "
                      "back so far from 4 of the " +
                          std::to_string(buckets.size()) +
                          " points, the first at 2026-12-18 08:00:00: they have none."),
            notes.end());
}

// Two weeks of hourly points of 28 counters take well under a megabyte,
// compared with the day before or not.
TEST(ExportHtml, TwoWeeksOfHourlyPointsTakeLessThanAMegabyte) {
  temp_dir dir;
  const std::string log = dir.file("two-weeks.log");
  write_file(log, varied_log(days_since_1970(2026, 12, 18) * 86400, 600, 14 * 144, 8, 20));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--bucket", "1h", log},
        std::vector<std::string>{"--bucket", "1h", "--compare", "1d", log}}) {
    SCOPED_TRACE(words.size());
    std::vector<std::string> all = {"--format", "html"};
    all.insert(all.end(), words.begin(), words.end());
    const tool_result result = run_export(all);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(data_of(result.out)["reports"][0]["times"].size(), 14u * 24);
    EXPECT_LT(result.out.size(), std::size_t{1000000});
  }
}

TEST(ExportHtml, ThePageKeepsTheNewestReportsAndSaysHowManyAreLeftOut) {
  // 30 reports of an entry each; and three of a thousand file counters,
  // whose tables take some 4 MB of page each.
  std::string many = LOG_START;
  for (int i = 0; i < 30; ++i) many += entry_at(1800000000 + i * 60) + "# endlog\n";
  std::string wide;
  for (int report = 0; report < 3; ++report) {
    wide += LOG_START + "# begin\n#\n" + date_line(1800000000 + report * 86400) +
            "#\n# file counters  x\n#\n";
    for (int file = 0; file < 1000; ++file) {
      wide += "/export/home/user/file" + std::to_string(file) +
              ": 12 1% 12 (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18)\n";
    }
    wide += "#\n# end\n# endlog\n";
  }
  struct row {
    const char* what;
    const std::string& log;
    int reports;
    int kept;
  };
  const row rows[] = {{"30 reports", many, 30, 20}, {"long tables", wide, 3, 1}};
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string log = dir.file("reports.log");
    write_file(log, r.log);
    const std::string page = page_of({log});
    const json reports = data_of(page)["reports"];
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(r.kept));
    for (int i = 0; i < r.kept; ++i) EXPECT_EQ(reports[i]["report"], r.reports - r.kept + 1 + i);
    std::size_t sections = 0;
    for (std::size_t at = page.find("<section class=\"report\""); at != std::string::npos;
         at = page.find("<section class=\"report\"", at + 1)) {
      ++sections;
    }
    EXPECT_EQ(sections, static_cast<std::size_t>(r.kept));
    const std::string note = "This page shows only the newest " + std::to_string(r.kept) +
                             " of the " + std::to_string(r.reports) + " reports: the first " +
                             std::to_string(r.reports - r.kept) + " are left out.";
    EXPECT_EQ(notes_of(page).at(0), note);
  }
}

TEST(ExportHtml, ADateThatNoFormatCanWriteIsUndated) {
  // The last second of the year 9999 is read; the leap second after it
  // would be the year 10000.
  temp_dir dir;
  const std::string log = dir.file("end-of-time.log");
  write_file(log, LOG_START + entry_at(days_since_1970(9999, 12, 31) * 86400 + 86390) +
                      entry_at(days_since_1970(9999, 12, 31) * 86400 + 86399) +
                      "# begin\n#\nDate: Fri Dec 31 23:59:60 9999\n#\n# total packets  x\n#\n"
                      "Interval Packets: 1 1 1\n#\n# end\n# endlog\n");
  const std::string page = page_of({log});
  const json report = data_of(page)["reports"][0];
  EXPECT_EQ(report["times"], json::parse(R"(["9999-12-31T23:59:50"])"));
  EXPECT_EQ(page.find("10000-"), std::string::npos);
  EXPECT_NE(page.find("9999-12-31 23:59:50 to an unreadable date"), std::string::npos);
  const std::vector<std::string> notes = notes_of(page);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "Figures read outside any entry, or in entries without a readable date, "
                      "are in the tables but not in the charts."),
            notes.end());
  // In every format the entry is in the undated bucket.
  const json buckets =
      json::parse(run_export({"--bucket", "entry", log}).out)["reports"][0]["buckets"];
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_TRUE(buckets[0]["start"].is_null());
  EXPECT_EQ(buckets[0]["packets"]["network"], 1);
  EXPECT_EQ(buckets[2]["start"], "9999-12-31T23:59:59");
}

// The peak resident set of rpcsight-export on `words`, in KiB, as
// /usr/bin/time reports it; -1 if that fails.
[[maybe_unused]] long export_peak_kib(const std::vector<std::string>& words, const temp_dir& dir) {
  std::vector<std::string> argv{"/usr/bin/time",      "-f", "%M", "-o", dir.file("rss"),
                                export_program_path()};
  argv.insert(argv.end(), words.begin(), words.end());
  const tool_result result = run_command(argv);
  // Standard error may say that the points are wider than asked for, or
  // that the logs do not reach back as far as compared, and nothing else.
  std::istringstream lines(result.err);
  std::string err;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": report 1: too many entries for a chart") == std::string::npos &&
        line.find(": --compare 1d: the logs do not reach back 1d") == std::string::npos) {
      err += line;
    }
  }
  if (result.exit_status != 0 || !err.empty()) return -1;
  try {
    return std::stol(read_file(dir.file("rss")));
  } catch (const std::exception&) {
    return -1;
  }
}

TEST(ExportHtml, ThePageStaysFlatOnLongLogs) {
#if defined(RPCSIGHT_TEST_ASAN)
  GTEST_SKIP() << "the address sanitizer's own bookkeeping rules out a bound on memory";
#else
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is not installed";
  temp_dir dir;
  // Each of these took hundreds of megabytes when the page kept a point
  // per entry, a point per week or a section per report.
  std::string entries = LOG_START;
  for (int i = 0; i < 100000; ++i) entries += entry_at(1800000000 + i * 10);
  write_file(dir.file("entries.log"), entries + "# endlog\n");
  entries.clear();
  entries.shrink_to_fit();
  write_file(dir.file("weekly.log"),
             evenly_dated_log(days_since_1970(1900, 1, 1) * 86400 + 43200, 604800, 52000));
  std::string endlogs = LOG_START + entry_at(1800000000);
  for (int i = 0; i < 100000; ++i) endlogs += "# endlog\n";
  write_file(dir.file("endlogs.log"), endlogs);
  struct row {
    const char* what;
    std::vector<std::string> words;
  };
  const row rows[] = {
      {"a bucket per entry over 100,000 entries", {"--bucket", "entry", dir.file("entries.log")}},
      {"hours of 100,000 entries compared with the day before",
       {"--bucket", "1h", "--compare", "1d", dir.file("entries.log")}},
      {"weekly entries from 1900 to 2896", {dir.file("weekly.log")}},
      {"100,000 end-of-log markers", {dir.file("endlogs.log")}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> words = {"--format", "html", "--output", dir.file("page.html")};
    words.insert(words.end(), r.words.begin(), r.words.end());
    const long kib = export_peak_kib(words, dir);
    ASSERT_GT(kib, 0);
    EXPECT_LT(kib, 16 * 1024) << "peak resident set";
    EXPECT_LT(read_file(dir.file("page.html")).size(), std::size_t{2} << 20);
  }
#endif
}

}  // namespace
}  // namespace rpcsight_test
