// rpcsight-export short of memory, in every format, to standard output
// and to --output over an existing file: however its allocations fail, a
// run ends with exit status 0 and the complete output, or with one message,
// exit status 1, the old file as it was and nothing else in its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

struct memory_case {
  const char* name;
  std::vector<std::string> words;
  bool to_file;     // --output over an existing file, or standard output
  bool no_tmpfile;  // the file system refuses unnamed files
};

void PrintTo(const memory_case& c, std::ostream* out) { *out << c.name; }

class ExportOutOfMemory : public testing::TestWithParam<memory_case> {};

#if defined(RPCSIGHT_FAIL_ALLOC)
// Two reports of dated entries, with names too long to be kept inside
// their strings, so that the run takes memory as it reads.
std::string log_that_takes_memory() {
  std::string log;
  for (int part = 0; part < 2; ++part) {
    log += "# startlog\n#    Packets from: server.example.net\n#    Packets to:   client\n";
    for (int entry = 0; entry < 3; ++entry) {
      log += "# begin\n#\nDate: Fri Dec 18 1" + std::to_string(part) + ":0" +
             std::to_string(entry) +
             ":00 2026\n#\n# packet counters  x\n#\nNFS Read: 10 5% 10\n#\n"
             "# nfs counters  x\n#\n/export/home/directory/one: 7 1% 7 (1/2/3)\n"
             "/export/home/directory/two: 3 1% 3 (4/5/6)\n#\n"
             "# file counters  x\n#\n/export/home/directory/one/file.txt: 5 (5)\n#\n# end\n";
    }
    log += "# endlog\n";
  }
  return log;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}
#endif

TEST_P(ExportOutOfMemory, EachFailedAllocationEndsTheRunCleanly) {
#if !defined(RPCSIGHT_FAIL_ALLOC)
  GTEST_SKIP() << "sanitized builds cannot preload the failing allocator";
#else
  const memory_case& c = GetParam();
  temp_dir dir;
  const std::string log = dir.file("a.log");
  write_file(log, log_that_takes_memory());
  const std::string out = dir.file("out");
  std::vector<std::string> words = c.words;
  if (c.to_file) words.insert(words.end(), {"--output", out});
  words.push_back(log);
  const tool_result full = run_export(words);
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const std::string expected = c.to_file ? read_file(out) : full.out;
  ASSERT_FALSE(expected.empty());
  // The spool's temporary files go into a folder of the test's too.
  fs::create_directory(dir.file("tmp"));
  const std::string tmpdir = "TMPDIR=" + dir.file("tmp");
  const std::set<std::string> names = c.to_file ? std::set<std::string>{"a.log", "out", "tmp"}
                                                : std::set<std::string>{"a.log", "tmp"};

  std::string preload = std::string("LD_PRELOAD=") + RPCSIGHT_FAIL_ALLOC;
  if (c.no_tmpfile) preload += std::string(":") + RPCSIGHT_NO_TMPFILE;
  // Whether the run with allocations failing from number `from` on
  // completed; a failed check is seen by the caller through HasFailure().
  auto completes = [&](int from) {
    SCOPED_TRACE("allocations fail from number " + std::to_string(from));
    if (c.to_file) write_file(out, "old\n");
    std::vector<std::string> argv = {
        "env", preload, tmpdir, "FAIL_ALLOC_FROM=" + std::to_string(from), export_program_path()};
    argv.insert(argv.end(), words.begin(), words.end());
    const tool_result result = run_command(argv);
    EXPECT_EQ(result.signal, 0);
    if (result.exit_status == 0) {
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE((c.to_file ? read_file(out) : result.out) == expected)
          << first_difference(expected, c.to_file ? read_file(out) : result.out);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(result.err.starts_with(export_program_path() + ": ")) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
      if (c.to_file) {
        EXPECT_EQ(read_file(out), "old\n");
      }
    }
    EXPECT_EQ(names_in(dir.path()), names);
    EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    return result.exit_status == 0;
  };

  // Every allocation of the start, then every fourth until a run
  // completes, then every one of those passed over before it: the last
  // allocations are those of writing the output and putting it in place.
  constexpr int DENSE = 64, STRIDE = 4, TAIL = 96, LIMIT = 20000;
  int from = 1;
  bool completed = false;
  for (; from <= DENSE && !completed && !HasFailure(); ++from) completed = completes(from);
  for (; from <= LIMIT && !completed && !HasFailure(); from += STRIDE) completed = completes(from);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(completed) << "no run completed";
  const int last = from - 1;
  for (int tried = std::max(DENSE + 1, last - TAIL); tried < last && !HasFailure(); ++tried) {
    completes(tried);
  }
#endif
}

const memory_case CASES[] = {
    {"json_buckets_to_stdout", {"--bucket", "entry"}, false, false},
    {"json_buckets_to_file", {"--bucket", "entry"}, true, false},
    {"jsonl_to_stdout", {"--format", "jsonl"}, false, false},
    {"jsonl_to_file", {"--format", "jsonl"}, true, false},
    {"csv_buckets_to_stdout", {"--format", "csv", "--bucket", "1h"}, false, false},
    {"csv_buckets_to_file", {"--format", "csv", "--bucket", "1h"}, true, false},
    {"prom_to_stdout", {"--format", "prom", "--files"}, false, false},
    {"prom_to_file", {"--format", "prom", "--files"}, true, false},
    {"html_to_stdout", {"--format", "html"}, false, false},
    {"html_to_file", {"--format", "html"}, true, false},
    // A named file, and a named spool, to be removed on every way out.
    {"json_buckets_to_named_file", {"--bucket", "entry"}, true, true},
    {"prom_to_named_file", {"--format", "prom"}, true, true},
    {"html_to_named_file", {"--format", "html", "--bucket", "entry"}, true, true},
};

INSTANTIATE_TEST_SUITE_P(EveryFormat, ExportOutOfMemory, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<memory_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace rpcsight_test
