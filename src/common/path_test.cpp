// Which folder a path names its file in, and the file's name there.
#include "common/path.h"

#include <gtest/gtest.h>

namespace rpcsight {
namespace {

TEST(Path, SplitsAtTheLastSlash) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } rows[] = {
      {"a.prom", ".", "a.prom"},
      {"logs/a.log", "logs", "a.log"},
      {"/var/log/a.log", "/var/log", "a.log"},
      {"/a.log", "/", "a.log"},
      {"./a.log", ".", "a.log"},
      {"a//b", "a/", "b"},
      {"logs/", "logs", ""},
      {"/", "/", ""},
      {"", ".", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const path_parts parts = split_path(row.path);
    EXPECT_EQ(parts.folder, row.folder);
    EXPECT_EQ(parts.name, row.name);
  }
}

}  // namespace
}  // namespace rpcsight
