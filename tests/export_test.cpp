// rpcsight-export through the real program, against rpcsight-report: its
// JSON, read back with a real JSON parser and laid out as the report's pages
// are documented, must be exactly the report's, for every log; and its
// buckets and windows must add up to the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_logs.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// In the order the export lists them and the report prints them: pages_of checks the names by
// index and puts a blank line after the eighth.
const char* const CATEGORY_NAMES[16] = {
    "NFS3 Read",          "NFS3 Write",         "NFS Read",           "NFS Write",
    "NFS Mount",          "Port Mapper",        "RPC Authorization",  "Other RPC Packets",
    "TCP Packets",        "UDP Packets",        "ICMP Packets",       "Routing Control",
    "Address Resolution", "Reverse Addr Resol", "Ethernet Broadcast", "Other Packets"};
// Keys into a counter's "procedures" object. Index k here and in HEADINGS is the same procedure,
// so both arrays must be changed together.
const char* const PROCEDURES[18] = {"nullproc", "getattr", "setattr", "getroot", "lookup",
                                    "readlink", "read",    "wcache",  "write",   "create",
                                    "remove",   "rename",  "link",    "symlink", "mkdir",
                                    "rmdir",    "readdir", "statfs"};
// Each is padded on the left to 8 characters, so that with the space added after it a heading
// stands over its "%8ld " column.
const char* const HEADINGS[18] = {"NULLPROC", " GETATTR", " SETATTR", " GETROOT", "  LOOKUP",
                                  "READLINK", "    READ", "  WCACHE", "   WRITE", "  CREATE",
                                  "  REMOVE", "  RENAME", "    LINK", " SYMLINK", "   MKDIR",
                                  "   RMDIR", " READDIR", "  STATFS"};

// The bytes behind a name written with \xNN for its stray bytes.
std::string bytes_of(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape takes four characters, so a "\x" too near the end of the text is copied as it
    // stands. In "a\xffb" the escape starts at 1, becomes the single byte 255, and i goes to 4;
    // the loop's own step then reaches "b" at 5.
    if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Declared apart from its definition to carry the attribute, which makes the compiler check the
// arguments from the second on against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char small[16384];
  va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(small, sizeof small, pattern, args);
  va_end(args);
  return std::string(small, static_cast<std::size_t>(std::max(n, 0)));
}

// The patterns print counts with %ld, which needs exactly a long.
long count_of(const json& value) { return value.get<long>(); }

// A host text as the report stores it: its line feed was taken off, unless
// the text was cut at the store's 63 bytes or is empty.
std::string host_line(const json& text) {
  // Unescaped before it is measured, because the limit of 63 is in bytes: a host of 63 bytes with
  // one of them escaped is 66 characters in the JSON.
  std::string host = bytes_of(text.get<std::string>());
  return host.empty() || host.size() >= 63 ? host : host + "\n";
}

// A date that is null in the JSON appears as the word "(null)" in the report's header, and is laid
// out so here.
std::string time_text(const json& text) {
  return text.is_null() ? "(null)" : bytes_of(text.get<std::string>());
}

// The pages rpcsight-report prints for one exported report, laid out as
// its manual page documents them.
std::string pages_of(const json& report, bool verbose) {
  std::string header = "Rpcsight logfile summary:\n";
  // A date such as "Tue Dec 01 06:00:00 2026" is 24 characters long; the precision cuts off
  // whatever follows, a line feed included.
  header +=
      format("    Log time:     %.24s to %.24s\n", time_text(report["first_date_text"]).c_str(),
             time_text(report["last_date_text"]).c_str());
  header += format("    Log entries:  %ld\n", count_of(report["entries"]));
  header += "    Packets from: " + host_line(report["packets_from"]);
  // The line feed added here gives the blank line under the header only if host_line ended the
  // host with its own. After an empty or 63-byte host it merely ends the line.
  header += "    Packets to:   " + host_line(report["packets_to"]) + "\n";

  // The header is kept apart because each page of the verbose report starts with it again.
  std::string page = header + "Total packets:\n";
  page += format("    %8ld (network) %8ld (to host) %8ld (dropped)\n\n",
                 count_of(report["packets"]["network"]), count_of(report["packets"]["to_host"]),
                 count_of(report["packets"]["dropped"]));
  page += "Packet counters:\n";
  auto line = [](const json& counter) {
    // The colon counts towards the 25 columns: "NFS Read:" is followed by 16 spaces of padding. A
    // longer label is not cut but pushes its figures to the right.
    const std::string label = bytes_of(counter["name"].get<std::string>()) + ":";
    return format("    %-25s %8ld %7.0f%%\n", label.c_str(), count_of(counter["count"]),
                  counter["share"].get<double>());
  };
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(report["categories"][i]["name"], CATEGORY_NAMES[i]);
    page += line(report["categories"][i]);
    if (i == 7) page += "\n";
  }
  for (const auto& [key, title] : {std::pair{"nfs_counters", "\nNFS counters:\n"},
                                   std::pair{"file_counters", "\nFile counters:\n"}}) {
    // A table without counters leaves out its title too.
    if (report[key].empty()) continue;
    page += title;
    for (const json& counter : report[key]) page += line(counter);
  }
  page += "\f";
  if (!verbose) return page;

  // The 18 procedures are spread over three pages of six: part 0 takes indexes 0 to 5, part 2
  // takes 12 to 17.
  for (int part = 0; part < 3; ++part) {
    page += header + format("NFS Procedure Call Summary (part %d):\n", part + 1);
    page += "                         ";
    for (int k = 6 * part; k < 6 * part + 6; ++k) page += std::string(HEADINGS[k]) + " ";
    page += "\n";
    for (const char* key : {"nfs_counters", "file_counters"}) {
      // The blank line parts the two tables, and is there even when the NFS table is empty.
      if (std::string(key) == "file_counters" && !report[key].empty()) page += "\n";
      for (const json& counter : report[key]) {
        page += format("%-25s", bytes_of(counter["name"].get<std::string>()).c_str());
        for (int k = 6 * part; k < 6 * part + 6; ++k) {
          page += format("%8ld ", count_of(counter["procedures"][PROCEDURES[k]]));
        }
        page += "\n";
      }
    }
    page += "\f";
  }
  return page;
}

// Anything on standard error fails the test, even with exit status 0. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
json export_json(const std::vector<std::string>& words) {
  const tool_result result = run_export(words);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return json::parse(result.out);
}

// Every exported report of `log`, laid out as pages, must be what
// rpcsight-report prints for the same log.
void expect_same_as_report(const std::string& log) {
  SCOPED_TRACE(log);
  // With -v the report prints the procedure pages as well, hence the true given to pages_of below.
  const tool_result report = run_report({"-v", log});
  ASSERT_EQ(report.exit_status, 0);
  const json document = export_json({log});
  // Fatal, since the layout below holds for this schema only. It leaves just this function, so a
  // caller goes on to its next log.
  ASSERT_EQ(document["schema_version"], 3);
  std::string pages;
  int number = 0;
  for (const json& exported : document["reports"]) {
    EXPECT_EQ(exported["report"], ++number);
    pages += pages_of(exported, true);
  }
  // Compared inside EXPECT_TRUE so that a failure shows the first difference and not both texts
  // whole.
  EXPECT_TRUE(pages == report.out) << first_difference(report.out, pages);
}

TEST(ExportDifferential, EveryReportOfTheGoldenLogsIsTheReportsOwn) {
  for (const fs::directory_entry& entry : fs::directory_iterator(source_path("tests/golden"))) {
    if (entry.path().extension() != ".log") continue;
    expect_same_as_report(entry.path().string());
  }
  expect_same_as_report(source_path("examples/sample.log"));
}

TEST(ExportDifferential, DamagedAndMadeUpLogsGiveTheReportsOwnFigures) {
  temp_dir dir;
  // The fixed seed gives the same logs on every run; the generator is shared, so each round goes
  // on from where the one before left it.
  std::mt19937 rng(1812);
  for (int round = 0; round < 4; ++round) {
    const std::string path = dir.file("damaged" + std::to_string(round) + ".log");
    // One round overflows a table.
    write_file(path, damaged_log(rng, 1u << 20, round == 3 ? 1500 : 30, round % 2 == 1));
    expect_same_as_report(path);
  }
  const std::string make_log = std::string(RPCSIGHT_BUILD_DIR) + "/make-log";
  // Without the make-log program in the build directory this part is passed over, and the test can
  // still succeed.
  if (fs::exists(make_log)) {
    const std::string path = dir.file("made.log");
    // The shell is there for the redirection. Both paths are passed as arguments, $0 and $1, so
    // that spaces in them do no harm.
    const tool_result made =
        run_command({"sh", "-c", "exec \"$0\" 300 8 40 7 > \"$1\"", make_log, path});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    expect_same_as_report(path);
  }
}

// The figures of a report or bucket, added into `sum`: entries, packets,
// categories and every named counter's count and procedures by name.
using figure_sums = std::map<std::string, long long>;

// Keys start with the kind of figure, so that one name used as a category, an NFS counter and a
// file counter stays three sums. Counters of the same name within one table are added together.
void add_figures(figure_sums& sum, const json& part) {
  sum["entries"] += part["entries"].get<long long>();
  for (const char* scope : {"network", "to_host", "dropped"}) {
    sum[std::string("packets ") + scope] += part["packets"][scope].get<long long>();
  }
  for (const json& category : part["categories"]) {
    sum["category " + category["name"].get<std::string>()] += category["count"].get<long long>();
  }
  for (const char* table : {"nfs_counters", "file_counters"}) {
    for (const json& counter : part[table]) {
      const std::string name = std::string(table) + " " + counter["name"].get<std::string>();
      sum[name] += counter["count"].get<long long>();
      for (const char* procedure : PROCEDURES) {
        sum[name + " " + procedure] += counter["procedures"][procedure].get<long long>();
      }
    }
  }
}

// Zero figures and counters that are only named are the same as none.
figure_sums without_zeros(figure_sums sums) {
  // Adding a 0 still makes a key, so a counter named in one document and absent from the other
  // would otherwise make equal sums differ.
  std::erase_if(sums, [](const auto& item) { return item.second == 0; });
  return sums;
}

TEST(ExportBuckets, EveryFigureOfAReportIsInExactlyOneOfItsBuckets) {
  temp_dir dir;
  std::mt19937 rng(99);
  const std::string path = dir.file("dated.log");
  write_file(path, damaged_log(rng, 1u << 20, 30, true));
  // The run without --bucket is the reference for each bucket size.
  const json whole = export_json({path});
  for (const char* bucket : {"entry", "5m", "10m", "1h", "1d", "1w", "1mo"}) {
    SCOPED_TRACE(std::string("--bucket ") + bucket);
    const json document = export_json({"--bucket", bucket, path});
    ASSERT_EQ(document["reports"].size(), whole["reports"].size());
    for (std::size_t r = 0; r < whole["reports"].size(); ++r) {
      const json& report = document["reports"][r];
      figure_sums total, parts;
      add_figures(total, whole["reports"][r]);
      for (const json& part : report["buckets"]) add_figures(parts, part);
      EXPECT_EQ(without_zeros(parts), without_zeros(total)) << "report " << r + 1;
      // The report's own figures stay the whole log's.
      figure_sums own;
      // Compared with its zeros, unlike the sums above: --bucket must not change even which
      // counters the report names.
      add_figures(own, report);
      EXPECT_EQ(own, total);
    }
  }
}

TEST(ExportWindows, TwoAdjacentWindowsAddUpToTheDatedPartOfTheLog) {
  temp_dir dir;
  std::mt19937 rng(7);
  const std::string path = dir.file("dated.log");
  write_file(path, damaged_log(rng, 1u << 20, 30, true));
  const json buckets = export_json({"--bucket", "1h", path});
  // Half past the hour, so the cut does not fall on the edge of an hour. An entry at exactly this
  // time must be in one window only, or the sums would differ.
  const std::string middle = "2026-12-18T20:30";
  const json before = export_json({"--until", middle, path});
  const json after = export_json({"--since", middle, path});
  // Reports are paired by index below, so a window must keep a report even if none of its entries
  // fall inside.
  ASSERT_EQ(before["reports"].size(), buckets["reports"].size());
  ASSERT_EQ(after["reports"].size(), buckets["reports"].size());
  for (std::size_t r = 0; r < buckets["reports"].size(); ++r) {
    SCOPED_TRACE("report " + std::to_string(r + 1));
    figure_sums dated, windows;
    for (const json& part : buckets["reports"][r]["buckets"]) {
      // The bucket with a null start holds the entries without a date, which neither window takes.
      if (!part["start"].is_null()) add_figures(dated, part);
    }
    add_figures(windows, before["reports"][r]);
    add_figures(windows, after["reports"][r]);
    EXPECT_EQ(without_zeros(windows), without_zeros(dated));
    // A window's report spans the entries it keeps.
    const json& kept = after["reports"][r];
    // Null when the window kept no entry. Otherwise the dates, written year first and with fixed
    // widths, compare as text in order of time.
    if (!kept["first_date"].is_null()) {
      EXPECT_GE(kept["first_date"].get<std::string>(), "2026-12-18T20:30:00");
    }
    EXPECT_TRUE(before["reports"][r]["first_date_text"].is_null());
  }
}

}  // namespace
}  // namespace rpcsight_test
