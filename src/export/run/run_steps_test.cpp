// The logs a run reads in turn and the one it follows.
#include "export/run/run_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpcsight {
namespace {

using logs = std::vector<std::string>;

// --follow follows the last log of the order read: a family's base name,
// however the family was named.
TEST(RunLogs, FollowsTheLastLogOfTheOrderRead) {
  const struct {
    logs named;
    bool follow;
    logs read_in_turn;
    std::string followed;
    bool reads_standard_input;
  } rows[] = {
      {{"r.log", "r.log.1", "r.log.2.gz"}, true, {"r.log.2.gz", "r.log.1"}, "r.log", false},
      {{"r.log", "r.log.1", "r.log.2.gz"}, false, {"r.log.2.gz", "r.log.1", "r.log"}, "", false},
      {{"b.log", "a.log"}, true, {"b.log"}, "a.log", false},
      // Standard input is followed as a stream, until its writer closes it.
      {{"r.log", "-"}, true, {"r.log"}, "-", true},
      {{}, true, {}, "-", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.named));
    export_options options;
    options.logs = row.named;
    options.follow = row.follow;
    const run_logs read = logs_of(options);
    EXPECT_EQ(read.read_in_turn, row.read_in_turn);
    EXPECT_EQ(read.follows, !row.followed.empty());
    EXPECT_EQ(read.followed, row.followed);
    EXPECT_EQ(read.reads_standard_input, row.reads_standard_input);
  }
}

}  // namespace
}  // namespace rpcsight
