// Rotated logs put back in the order they were written, and every other
// list of logs left as it was given.
#include "export/input/rotation_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rpcsight {
namespace {

using logs = std::vector<std::string>;

// The expected lists rest on how the base is found: the shortest name is tried first, and only if
// some log does not belong to it is the base taken from the first rotated name. So with a.1.1 and
// a.1, the shorter a.1 is the base itself and not number 1 of a, and it sorts last. With
// d/r.log.1, .3 and .2 no name is the base, and d/r.log comes from cutting the first one.
TEST(RotationOrder, OneFamilyOldestFirstAndAnythingElseAsGiven) {
  const struct {
    const char* what;
    logs given;
    // Empty is free to be a marker, as rotation_order() returns as many names as it gets and no
    // row gives an empty list.
    logs read;  // empty: as given
  } rows[] = {
      // Numbers: the highest first, the base last.
      {"as the shell lists them",
       {"r.log", "r.log.1", "r.log.10.gz", "r.log.11.gz", "r.log.2.gz", "r.log.9.gz"},
       {"r.log.11.gz", "r.log.10.gz", "r.log.9.gz", "r.log.2.gz", "r.log.1", "r.log"}},
      {"every compressed suffix",
       {"r.log.5.lz4", "r.log.4.bz2", "r.log.3.zst", "r.log", "r.log.2.xz", "r.log.1.gz"},
       {"r.log.5.lz4", "r.log.4.bz2", "r.log.3.zst", "r.log.2.xz", "r.log.1.gz", "r.log"}},
      {"without the base",
       {"d/r.log.1", "d/r.log.3", "d/r.log.2"},
       {"d/r.log.3", "d/r.log.2", "d/r.log.1"}},
      {"in a folder",
       {"/var/log/r.log", "/var/log/r.log.1"},
       {"/var/log/r.log.1", "/var/log/r.log"}},
      {"a number's own base", {"a.1.1", "a.1"}, {"a.1.1", "a.1"}},
      {"logrotate's start 0", {"r.log.0", "r.log.1", "r.log"}, {"r.log.1", "r.log.0", "r.log"}},
      // Dates: the oldest first, the base last.
      {"dateext's default",
       {"r.log", "r.log-20261219.gz", "r.log-20261217", "r.log-20261218.xz"},
       {"r.log-20261217", "r.log-20261218.xz", "r.log-20261219.gz", "r.log"}},
      {"hourly",
       {"r.log-2026121810", "r.log-2026121809"},
       {"r.log-2026121809", "r.log-2026121810"}},
      {"to the second",
       {"r.log-20261218120000", "r.log-20261218115959.zst"},
       {"r.log-20261218115959.zst", "r.log-20261218120000"}},
      {"in seconds since 1970",
       {"r.log-1797600000", "r.log-1797513600"},
       {"r.log-1797513600", "r.log-1797600000"}},
      // Not one family: read as given.
      {"one log", {"r.log.2"}, {}},
      {"two bases", {"r.log", "s.log.1"}, {}},
      {"two folders", {"a/r.log", "b/r.log.1"}, {}},
      {"one folder spelt twice", {"./r.log", "r.log.1"}, {}},
      {"standard input among them", {"r.log", "-", "r.log.1"}, {}},
      {"a name outside the schemes", {"r.log", "r.log.1", "r.log.old"}, {}},
      {"a compressed base", {"r.log.gz", "r.log.1.gz"}, {}},
      {"a leading zero", {"r.log.01", "r.log.2"}, {}},
      {"a date too short", {"r.log-2026121", "r.log-2026122"}, {}},
      {"a date too long", {"r.log-202612181200001", "r.log-202612181200002"}, {}},
      {"dates of two lengths", {"r.log-20261218", "r.log-2026121812"}, {}},
      {"both schemes", {"r.log.1", "r.log-20261218"}, {}},
      {"one place twice", {"r.log.1", "r.log.1.gz"}, {}},
      {"one log twice", {"r.log", "r.log"}, {}},
      {"a number without its base's dot", {"r.log1", "r.log2"}, {}},
      {"a folder's number", {"d.1/", "d.2/"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const logs& expected = row.read.empty() ? row.given : row.read;
    // The parameter is taken by value, so the names moved out of it are a copy's, and row.given is
    // still whole when `expected` refers to it.
    EXPECT_EQ(rotation_order(row.given), expected);
  }
}

// However the logs of one family are given, they are read in one order.
TEST(RotationOrder, TheSameWhateverTheOrderGiven) {
  logs given = {"r.log", "r.log.1", "r.log.2.gz", "r.log.3.gz"};
  const logs read = {"r.log.3.gz", "r.log.2.gz", "r.log.1", "r.log"};
  // next_permutation() stops after the greatest order, so only a start from the smallest goes
  // through all 24 orders of the four names. Keep the sort if names are added in another order.
  std::sort(given.begin(), given.end());
  // The body runs before the first step, so that the sorted order is tested as well.
  do {
    SCOPED_TRACE(testing::PrintToString(given));
    // `given` must come through the call unchanged, as the next permutation is made from it.
    EXPECT_EQ(rotation_order(given), read);
  } while (std::next_permutation(given.begin(), given.end()));
}

}  // namespace
}  // namespace rpcsight
