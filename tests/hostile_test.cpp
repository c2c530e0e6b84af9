// Hostile logs through the real program: NUL bytes, binary junk, huge lines,
// full tables and printf directives. Whatever the bytes, the program prints
// a report, stays silent on standard error and exits with status 0; where a
// row's effect is documented exactly, the report is checked for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "run_tool.h"
#include "sanitizers.h"

namespace rpcsight_test {
namespace {

using namespace std::string_literals;

constexpr const char* HEADER_LINE = "Rpcsight logfile summary:\n";

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::size_t pages(const std::string& report) {
  return static_cast<std::size_t>(std::count(report.begin(), report.end(), '\f'));
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Page `n` (from 0) of a report, without its form feed.
std::string page(const std::string& report, std::size_t n) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < n; ++i) begin = report.find('\f', begin) + 1;
  return report.substr(begin, report.find('\f', begin) - begin);
}

// The text of a summary page between a title line and what follows it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t begin = text.find(from);
  if (begin == std::string::npos) return "<no " + from + ">";
  begin += from.size();
  std::size_t end = to.empty() ? text.size() : text.find(to, begin);
  if (end == std::string::npos) return "<no " + to + ">";
  return text.substr(begin, end - begin);
}

std::string nfs_block(const std::string& summary) {
  bool files = summary.find("\nFile counters:\n") != std::string::npos;
  return between(summary, "\nNFS counters:\n", files ? "\nFile counters:\n" : "");
}

std::string file_block(const std::string& summary) {
  return between(summary, "\nFile counters:\n", "");
}

// A counter line of the summary: label, count and share in their columns.
std::string counter_line(const std::string& label, long total, double share) {
  char line[512];
  std::snprintf(line, sizeof line, "    %-25s %8ld %7.0f%%\n", label.c_str(), total, share);
  return line;
}

// A row of the first breakdown page: procedures 0 to 5.
std::string breakdown_row(const std::string& name, std::vector<long> counts) {
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-25s", name.c_str());
  std::string row = cell;
  counts.resize(6, 0);
  for (long count : counts) {
    std::snprintf(cell, sizeof cell, "%8ld ", count);
    row += cell;
  }
  return row + "\n";
}

std::string entries_line(long entries) {
  return "    Log entries:  " + std::to_string(entries) + "\n";
}

struct hostile_row {
  const char* name;
  std::function<std::string()> make;
  // Reports expected, each of one page or, with -v, four; 0 leaves the count
  // unchecked (junk may hold form feeds of its own).
  std::size_t reports;
  // Further checks on the whole output and its first (summary) page.
  std::function<void(const std::string& out, const std::string& summary, bool verbose)> check;
};

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(engine));
  return out;
}

// Lines of log words, markers and junk bytes in random order.
std::string random_log_lines(std::size_t count, unsigned seed) {
  // clang-format off
  static const char* const words[] = {
      "# startlog\n", "# begin\n", "# end\n", "#\n", "# nfs counters  int\n",
      "# file counters  int\n", "# total packets \n", "# packet counters \n",
      "#    Packets from: ", "#    Packets to:   ", "Date: ", "Interval Packets: ",
      "NFS Read: ", "NFS Write:", "name: ", "(", "/", ")", "%s", "%n", "-2147483649",
      "99999999999999999999", "\0", "\n", ":", " ", "\f", "\r",
  };
  // clang-format on
  std::mt19937 engine(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  std::uniform_int_distribution<int> junk(0, 255);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const char* word = words[pick(engine)];
    // The NUL word is one byte, not an empty C string.
    if (*word == '\0') {
      out += '\0';
    } else {
      out += word;
    }
    if (i % 7 == 0) out += static_cast<char>(junk(engine));
  }
  return out;
}

// Two entries, each naming 5,000 NFS counters and 5,000 file counters.
std::string five_thousand_names() {
  std::string entry = "# begin\n#\nDate: Mon Jan  1 00:00:00 2024\n#\n# nfs counters  int\n#\n";
  char line[64];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(line, sizeof line, "nfs%04d: 1 (1/2/3)\n", i);
    entry += line;
  }
  entry += "#\n# file counters  int\n#\n";
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(line, sizeof line, "file%04d: 2 (4)\n", i);
    entry += line;
  }
  entry += "#\n# end\n";
  return "# startlog\n" + entry + entry + "# endlog\n";
}

const std::vector<hostile_row>& hostile_rows() {
  static const std::vector<hostile_row> rows = {
      {"NUL bytes inside markers",
       [] {
         return "# startlog\n"
                "# end\n"
                "# e\0nd\n"
                "# end\0junk\n"
                "# startlog\0\n"
                "# begin\0\n#\nDate: Mon Jan  1 00:00:00 2024\n#\n"
                "# nfs co\0unters  int\n#\nghost: 5 (1)\n#\n"
                "# endlog\0junk\n"s;
       },
       // None of the markers cut by a NUL counts: one entry, no date, no
       // counter, and the report comes at the end of input.
       1,
       [](const std::string& out, const std::string& summary, bool) {
         EXPECT_NE(summary.find("    Log time:     (null) to (null)\n"), std::string::npos);
         EXPECT_NE(summary.find(entries_line(1)), std::string::npos);
         EXPECT_EQ(summary.find("NFS counters:"), std::string::npos);
         EXPECT_EQ(out.find("ghost"), std::string::npos);
       }},

      {"NUL bytes inside names",
       [] {
         return "# nfs counters          int   pct   total\n#\n"
                "abq\0cd: 5 (1/2)\n"
                "ef: 7\0 (1/2)\n"
                "\0ghq: 9\n"
                "ij: 3 (4/5\0/6)\n"
                "#\n"
                "# file counters  int\n#\n"
                "kl\0: 2\n"
                "mn: 2\n"
                "#\n"
                "# endlog\n"s;
       },
       1,
       [](const std::string& out, const std::string& summary, bool verbose) {
         // "abq" has no colon before its NUL and "" none at all; "ef" loses
         // its list and "ij" the values after the NUL.
         EXPECT_EQ(nfs_block(summary), counter_line("ef:", 7, 0) + counter_line("ij:", 3, 0));
         EXPECT_EQ(file_block(summary), counter_line("mn:", 2, 0));
         EXPECT_EQ(out.find("abq"), std::string::npos);
         EXPECT_EQ(out.find("ghq"), std::string::npos);
         if (verbose) {
           EXPECT_NE(page(out, 1).find(breakdown_row("ij", {4, 5})), std::string::npos);
         }
       }},

      {"NUL bytes inside host lines",
       [] {
         return "#    Packets from: alpha\0beta\n"
                "#    Packets to:   gamma\n"
                "#    Pack\0ets to:   zzz\n"
                "#    Packets to:\0   yyy\n"s;
       },
       1,
       [](const std::string& out, const std::string& summary, bool) {
         // The from-text ends at the NUL, so it brings no line feed.
         EXPECT_NE(summary.find("    Packets from: alpha    Packets to:   gamma\n\n"),
                   std::string::npos);
         for (const char* gone : {"beta", "zzz", "yyy"}) {
           EXPECT_EQ(out.find(gone), std::string::npos) << gone;
         }
       }},

      {"NUL bytes inside dates",
       [] {
         return "# begin\n#\nDate: Tue Feb\0 2 10:00:00 2021\n#\n# end\n"
                "# begin\n#\nDate: Wed Mar  3 11:00:00 2021\n#\n# end\n"
                "# begin\n#\nDa\0te: Thu Apr  4 12:00:00 2021\n#\n# end\n"
                "# begin\n#\n\0Date: Fri May  5 13:00:00 2021\n#\n# end\n"s;
       },
       1,
       [](const std::string&, const std::string& summary, bool) {
         EXPECT_NE(summary.find("    Log time:     Tue Feb to Wed Mar  3 11:00:00 2021\n"),
                   std::string::npos);
         EXPECT_NE(summary.find(entries_line(4)), std::string::npos);
       }},

      {"printf directives in names, hosts and dates",
       [] {
         return "#    Packets from: %s%n%x%p\n"
                "#    Packets to:   %n%s%d%%\n"
                "# begin\n#\nDate: %s%n%x%s%n%x%s%n%x%s%n%x%s\n#\n# end\n"
                "# begin\n#\nDate: %n%n\n#\n"
                "# nfs counters  int\n#\n"
                "%s%n%x: 4 (1/2)\n" +
                repeat("%n", 14) + ": 2\n" +
                "#\n"
                "# file counters  int\n#\n"
                "%x%s%n: 3\n"
                "#\n"
                "# end\n"
                "# endlog\n";
       },
       1,
       [](const std::string& out, const std::string& summary, bool verbose) {
         EXPECT_NE(summary.find("    Packets from: %s%n%x%p\n    Packets to:   %n%s%d%%\n\n"),
                   std::string::npos);
         // The first date is cut to 24 characters; the second, short one
         // brings its line feed.
         EXPECT_NE(summary.find("    Log time:     %s%n%x%s%n%x%s%n%x%s%n%x to %n%n\n\n"),
                   std::string::npos);
         EXPECT_EQ(nfs_block(summary),
                   counter_line("%s%n%x:", 4, 0) + counter_line(repeat("%n", 14) + ":", 2, 0));
         EXPECT_EQ(file_block(summary), counter_line("%x%s%n:", 3, 0));
         if (verbose) {
           EXPECT_NE(page(out, 1).find(breakdown_row("%s%n%x", {1, 2})), std::string::npos);
         }
       }},

      {"random bytes", [] { return random_bytes(1 << 20, 20240101); }, 0, nullptr},

      {"random lines of log words and junk", [] { return random_log_lines(200000, 7); }, 0,
       nullptr},

      {"the program's own binary", [] { return read_file(program_path()); }, 0, nullptr},

      {"a 3 MB line of end-of-log text at the top level",
       [] { return repeat("# endlog", (3u << 20) / 8) + "\n"; },
       // No piece of the line is exactly a marker.
       1,
       [](const std::string&, const std::string& summary, bool) {
         EXPECT_NE(summary.find(entries_line(0)), std::string::npos);
       }},

      {"a 3 MB counter line",
       [] {
         return "# nfs counters  int\n#\n" + repeat("n:1/", (3u << 20) / 4) + "\n#\n# endlog\n";
       },
       1,
       [](const std::string&, const std::string& summary, bool) {
         // 3,145,729 bytes with the line feed: 384 pieces of 8191 and one of
         // 385. As 8191 leaves 3 over 4, the pieces start at the pattern's
         // positions 0, 3, 2 and 1 in turn, naming "n", "/n", "1/n" and "",
         // each with the count 1.
         EXPECT_EQ(nfs_block(summary), counter_line("n:", 97, 0) + counter_line("/n:", 96, 0) +
                                           counter_line("1/n:", 96, 0) + counter_line(":", 96, 0));
       }},

      {"a file without any line feed",
       [] { return repeat("# endlog# end# startlog", 100000 / 23); }, 1,
       [](const std::string&, const std::string& summary, bool) {
         EXPECT_NE(summary.find(entries_line(0)), std::string::npos);
         EXPECT_NE(summary.find("    Packets from:     Packets to:   \n"), std::string::npos);
       }},

      {"5,000 distinct names in both tables", five_thousand_names, 1,
       [](const std::string& out, const std::string& summary, bool verbose) {
         // 1024 slots a table: the first 1024 names keep counting, the rest
         // are dropped.
         const std::string nfs = nfs_block(summary), files = file_block(summary);
         EXPECT_EQ(lines(nfs), 1024u);
         EXPECT_EQ(lines(files), 1024u);
         EXPECT_TRUE(nfs.starts_with(counter_line("nfs0000:", 2, 0)));
         EXPECT_TRUE(nfs.ends_with(counter_line("nfs1023:", 2, 0)));
         EXPECT_TRUE(files.starts_with(counter_line("file0000:", 4, 0)));
         EXPECT_TRUE(files.ends_with(counter_line("file1023:", 4, 0)));
         EXPECT_EQ(out.find("nfs1024"), std::string::npos);
         EXPECT_EQ(out.find("file1024"), std::string::npos);
         if (verbose) {
           const std::string first = page(out, 1);
           EXPECT_NE(first.find(breakdown_row("nfs1023", {2, 4, 6})), std::string::npos);
           EXPECT_NE(first.find(breakdown_row("file0000", {8})), std::string::npos);
         }
       }},

      {"100,000 separator lines", [] { return repeat("#\n", 100000); }, 1,
       [](const std::string&, const std::string& summary, bool) {
         EXPECT_NE(summary.find(entries_line(0)), std::string::npos);
       }},

      {"100,000 separator lines, in a date section and at the top level",
       [] { return "# begin\n" + repeat("#\n", 100000) + "# end\n"; }, 1,
       [](const std::string&, const std::string& summary, bool) {
         // The date section ends at its second separator; the rest are
         // ignored and the entry is counted.
         EXPECT_NE(summary.find(entries_line(1)), std::string::npos);
       }},
  };
  return rows;
}

TEST(HostileInput, EveryLogGetsAReportAndExitStatusZero) {
  temp_dir dir;
  for (const hostile_row& row : hostile_rows()) {
    const std::string path = dir.file("hostile.log");
    write_file(path, row.make());
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (verbose ? ", with -v" : ""));
      tool_result result = verbose ? run_report({"-v", path}) : run_report({path});
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with(HEADER_LINE)) << result.out.substr(0, 200);
      EXPECT_TRUE(result.out.ends_with('\f'));
      if (row.reports != 0) {
        EXPECT_EQ(pages(result.out), row.reports * (verbose ? 4 : 1));
      }
      if (row.check && !result.out.empty()) row.check(result.out, page(result.out, 0), verbose);
    }
  }
}

// The peak resident set of the program run on `words`, in KiB, as
// /usr/bin/time reports it; -1 if that fails. Measured from a small parent:
// a child forked from this test process would count the pages it shares
// with it until it execs.
long peak_rss_kib(const std::vector<std::string>& words, const std::string& out_path,
                  const std::string& program = program_path()) {
  std::vector<std::string> argv{"/usr/bin/time", "-f", "%M", "-o", out_path + ".rss"};
  argv.push_back(program);
  argv.insert(argv.end(), words.begin(), words.end());
  tool_result result = run_command(argv);
  write_file(out_path, result.out);
  if (result.exit_status != 0 || !result.err.empty()) return -1;
  try {
    return std::stol(read_file(out_path + ".rss"));
  } catch (const std::exception&) {
    return -1;
  }
}

TEST(HostileInput, MemoryDoesNotGrowWithTheLog) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is not installed";
  temp_dir dir;
  // About 20 MB of entries naming the same few counters, as a monitor left
  // running for weeks writes them, and its first 4 MB.
  const std::string head = "# startlog\n#    Packets from: server\n#    Packets to:   client\n";
  std::string log = head;
  std::size_t entries = 0, first_part = 0;
  char date[64];
  while (log.size() < 20u << 20) {
    std::snprintf(date, sizeof date, "Date: Mon Jan  1 %02zu:%02zu:%02zu 2024\n",
                  entries / 3600 % 24, entries / 60 % 60, entries % 60);
    log += "# begin\n#\n"s + date +
           "#\n# total packets  x\n#\nInterval Packets: 100 40 2\n#\n"
           "# packet counters  x\n#\nNFS Read: 10 5% 10\nNFS Write: 20 5% 20\n#\n"
           "# nfs counters  x\n#\n/export/home: 7 1% 7 (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/"
           "17/18)\n/export/src: 3 1% 3 (1/1/1)\n#\n"
           "# file counters  x\n#\n/export/home/a: 5 1% 5 (5/4/3/2/1)\n#\n# end\n";
    ++entries;
    if (first_part == 0 && log.size() >= 4u << 20) first_part = log.size();
  }
  log += "# endlog\n";
  const std::string big = dir.file("big.log"), medium = dir.file("medium.log");
  write_file(big, log);
  write_file(medium, log.substr(0, first_part) + "# endlog\n");

  log.clear();
  log.shrink_to_fit();

  long medium_kib = peak_rss_kib({"-v", medium}, dir.file("medium.out"));
  long big_kib = peak_rss_kib({"-v", big}, dir.file("big.out"));
  ASSERT_GT(medium_kib, 0);
  ASSERT_GT(big_kib, 0);
  EXPECT_NE(read_file(dir.file("big.out")).find(entries_line(static_cast<long>(entries))),
            std::string::npos);

  // Only the fixed tables, the buffer and the stored names take memory:
  // reading 20 MB costs no more than reading 4.
  EXPECT_LT(big_kib - medium_kib, 1024)
      << "4 MB log: " << medium_kib << " KiB, 20 MB log: " << big_kib << " KiB";
#ifndef RPCSIGHT_TEST_ASAN
  // The sanitizer's own bookkeeping would dominate an absolute bound.
  EXPECT_LT(big_kib, 4 * 1024) << "peak resident set of the 20 MB run";
#endif

  // The export's buckets wait on disk: a bucket per entry costs no more
  // memory than a few, and its libraries fit the same bound.
  if (export_program_path().empty()) return;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--format", "csv", "--bucket", "entry"},
        std::vector<std::string>{"--bucket", "10m"}}) {
    SCOPED_TRACE(words[1]);
    std::vector<std::string> on_medium = words, on_big = words;
    on_medium.push_back(medium);
    on_big.push_back(big);
    medium_kib = peak_rss_kib(on_medium, dir.file("medium.export"), export_program_path());
    big_kib = peak_rss_kib(on_big, dir.file("big.export"), export_program_path());
    ASSERT_GT(medium_kib, 0);
    ASSERT_GT(big_kib, 0);
    EXPECT_LT(big_kib - medium_kib, 1024)
        << "4 MB log: " << medium_kib << " KiB, 20 MB log: " << big_kib << " KiB";
#ifndef RPCSIGHT_TEST_ASAN
    EXPECT_LT(big_kib, 8 * 1024) << "peak resident set of the export of the 20 MB log";
#endif
  }
}

}  // namespace
}  // namespace rpcsight_test
