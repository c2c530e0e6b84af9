// The program short of memory: however its allocations fail, it ends with
// one line on standard error and exit status 1, never with an abort; and
// under a tight limit on its address space it still reports in full.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"
#include "sanitizers.h"

namespace rpcsight_test {
namespace {

#if defined(RPCSIGHT_FAIL_ALLOC)
// Two logs, with names and dates too long to be kept inside their strings,
// so that the run takes memory as it reads.
std::string log_that_takes_memory() {
  std::string log;
  for (int part = 0; part < 2; ++part) {
    log += "# startlog\n#    Packets from: server.example.net\n#    Packets to:   client\n";
    for (int entry = 0; entry < 3; ++entry) {
      log += "# begin\n#\nDate: Fri Dec 18 12:0" + std::to_string(entry) +
             ":00 2026\n#\n# packet counters  x\n#\nNFS Read: 10 5% 10\n#\n"
             "# nfs counters  x\n#\n/export/home/directory/one: 7 1% 7 (1/2/3)\n"
             "/export/home/directory/two: 3 1% 3 (4/5/6)\n#\n"
             "# file counters  x\n#\n/export/home/directory/one/file.txt: 5 (5)\n#\n# end\n";
    }
    log += "# endlog\n";
  }
  return log;
}
#endif

TEST(OutOfMemory, AFailedAllocationEndsTheRunWithOneMessage) {
#if !defined(RPCSIGHT_FAIL_ALLOC)
  GTEST_SKIP() << "sanitized builds cannot preload the failing allocator";
#else
  temp_dir dir;
  const std::string log = dir.file("memory.log");
  write_file(log, log_that_takes_memory());
  const tool_result full = run_report({"-v", log});
  ASSERT_EQ(full.exit_status, 0);

  // From the first allocation on, the second, and so on, until the run
  // makes no more than the ones that succeeded.
  const std::string preload = std::string("LD_PRELOAD=") + RPCSIGHT_FAIL_ALLOC;
  int failed_runs = 0;
  bool completed = false;
  for (int from = 1; from <= 2000 && !completed; ++from) {
    SCOPED_TRACE("allocations fail from number " + std::to_string(from));
    const tool_result result = run_command(
        {"env", preload, "FAIL_ALLOC_FROM=" + std::to_string(from), program_path(), "-v", log});
    ASSERT_EQ(result.signal, 0);
    if (result.exit_status == 0) {
      EXPECT_EQ(result.out, full.out);
      EXPECT_EQ(result.err, "");
      completed = true;
    } else {
      ASSERT_EQ(result.exit_status, 1);
      ASSERT_EQ(result.err, program_path() + ": out of memory\n");
      // Nothing is half written.
      ASSERT_EQ(result.out, "");
      ++failed_runs;
    }
  }
  EXPECT_TRUE(completed);
  // The run takes memory for its tables, its buffers, its names and dates.
  EXPECT_GT(failed_runs, 5);
#endif
}

TEST(OutOfMemory, A8000KiBAddressSpaceStillGivesTheFullReport) {
#if defined(RPCSIGHT_TEST_ASAN)
  GTEST_SKIP() << "the address sanitizer reserves far more address space";
#else
  temp_dir dir;
  // A table full of long names, in a log far longer than the buffer.
  std::string text = "# startlog\n";
  for (int entry = 0; entry < 40; ++entry) {
    text += "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n# file counters  x\n#\n";
    for (int file = 0; file < 1100; ++file) {
      text += "/export/volume/directory/file" + std::to_string(file) +
              ".dat: 12 1% 12 (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18)\n";
    }
    text += "#\n# end\n";
  }
  const std::string log = dir.file("wide.log");
  write_file(log, text);
  const tool_result full = run_report({"-v", log});
  ASSERT_EQ(full.exit_status, 0);
  const tool_result limited =
      run_command({"sh", "-c", "ulimit -v 8000 && exec \"$0\" -v \"$1\"", program_path(), log});
  EXPECT_EQ(limited.exit_status, 0) << limited.err;
  EXPECT_EQ(limited.err, "");
  EXPECT_TRUE(limited.out == full.out) << first_difference(full.out, limited.out);
#endif
}

}  // namespace
}  // namespace rpcsight_test
