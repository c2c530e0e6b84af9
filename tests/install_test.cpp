// The tool as it is shipped: its manual page, `cmake --install` and the
// Debian package. Each test works in a temporary folder of its own, so they
// can run side by side under ctest -j.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

const std::string MAN_PAGE = "man/rpcsight-report.1";

// Two entries of one log, in the monitor's format.
const char* const TWO_ENTRIES =
    "# startlog\n"
    "#    Packets from: fileserver\n"
    "#    Packets to:   client7\n"
    "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n"
    "# total packets     (network)  (to host)  (dropped)\n#\n"
    "Interval Packets:   1000 500 2\n#\n"
    "# packet counters       int   pct   total\n#\n"
    "NFS Read:                      120  24%        120\n"
    "NFS Write:                      30   6%         30\n#\n"
    "# nfs counters          int   pct   total\n#\n"
    "/export/home:                   90  60%         90 (0/40/0/0/30/0/20)\n#\n"
    "# end\n"
    "# begin\n#\nDate: Fri Dec 18 12:05:00 2026\n#\n"
    "# total packets     (network)  (to host)  (dropped)\n#\n"
    "Interval Packets:   2000 1000 3\n#\n"
    "# packet counters       int   pct   total\n#\n"
    "NFS Read:                       80   8%        200\n"
    "NFS Write:                      70   7%        100\n#\n"
    "# nfs counters          int   pct   total\n#\n"
    "/export/home:                   60  40%        150 (0/20/0/0/30/0/10)\n#\n"
    "# end\n"
    "# endlog\n";

void expect_summary_of_two_entries(const tool_result& result) {
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_EQ(out.rfind("Rpcsight logfile summary:\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n    Log time:     Fri Dec 18 12:00:00 2026 to Fri Dec 18 12:05:00 2026\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n    Log entries:  2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n        3000 (network)     1500 (to host)        5 (dropped)\n\n"),
            std::string::npos)
      << out;
  // NFS Read 200 and NFS Write 100 make the divisor 300: 150 calls are 50%.
  EXPECT_NE(out.find("\nNFS counters:\n    /export/home:                  150      50%\n\f"),
            std::string::npos)
      << out;
  // One page, ending with its form feed.
  EXPECT_EQ(out.find('\f'), out.size() - 1) << out;
}

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line_ending_with(const std::vector<std::string>& lines, const std::string& tail) {
  for (const std::string& line : lines) {
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

TEST(ManualPage, PassesMandocLintWithoutAnyMessage) {
  if (!on_path("mandoc")) GTEST_SKIP() << "mandoc is not installed";
  tool_result result = run_command({"mandoc", "-Tlint", source_path(MAN_PAGE)});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(Install, PutsProgramAndPageUnderThePrefixAndTheProgramRuns) {
  if (!on_path("cmake")) GTEST_SKIP() << "cmake is not on PATH";
  temp_dir prefix;
  tool_result install =
      run_command({"cmake", "--install", RPCSIGHT_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_status, 0) << install.out << install.err;

  const std::string program = prefix.file("bin/rpcsight-report");
  const std::string page = prefix.file("share/man/man1/rpcsight-report.1");
  ASSERT_TRUE(fs::is_regular_file(program)) << install.out;
  ASSERT_TRUE(fs::is_regular_file(page)) << install.out;
  EXPECT_EQ(read_file(page), read_file(source_path(MAN_PAGE)));

  temp_dir logs;
  write_file(logs.file("two.log"), TWO_ENTRIES);
  expect_summary_of_two_entries(run_command({program, logs.file("two.log")}));

  tool_result missing = run_command({program, logs.file("absent.log")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, program + ": cannot open \"" + logs.file("absent.log") + "\"\n");
}

TEST(Package, DebianPackageHoldsProgramAndPageWithItsControlFields) {
  for (const char* tool : {"cpack", "dpkg-deb"}) {
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  temp_dir out;
  tool_result pack = run_command({"cpack", "--config", std::string(RPCSIGHT_BUILD_DIR) +
                                  "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(pack.exit_status, 0) << pack.out << pack.err;
  std::vector<std::string> debs;
  for (const fs::directory_entry& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
  }
  ASSERT_EQ(debs.size(), 1u) << pack.out;
  const std::string& deb = debs.front();
  EXPECT_EQ(fs::path(deb).filename().string().rfind("rpcsight-report_", 0), 0u) << deb;

  tool_result listing = run_command({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listing.exit_status, 0) << listing.err;
  std::vector<std::string> files = lines_of(listing.out);
  EXPECT_TRUE(has_line_ending_with(files, " ./usr/bin/rpcsight-report")) << listing.out;
  EXPECT_TRUE(has_line_ending_with(files, " ./usr/share/man/man1/rpcsight-report.1"))
      << listing.out;

  tool_result fields = run_command({"dpkg-deb", "-f", deb});
  ASSERT_EQ(fields.exit_status, 0) << fields.err;
  std::vector<std::string> control = lines_of(fields.out);
  auto field = [&control](const std::string& name) -> std::string {
    for (const std::string& line : control) {
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return "";
  };
  EXPECT_EQ(field("Package"), "rpcsight-report") << fields.out;
  EXPECT_NE(field("Maintainer"), "") << fields.out;
  EXPECT_NE(field("Version"), "") << fields.out;

  // The synopsis stands on the Description line alone; each line of the
  // long description starts with exactly one space (two would make it
  // verbatim text) and does not repeat the synopsis.
  const std::string synopsis = field("Description");
  EXPECT_NE(synopsis, "") << fields.out;
  tool_result description = run_command({"dpkg-deb", "-f", deb, "Description"});
  std::vector<std::string> long_lines = lines_of(description.out);
  ASSERT_GE(long_lines.size(), 2u) << description.out;
  for (std::size_t i = 1; i < long_lines.size(); ++i) {
    SCOPED_TRACE("description line " + std::to_string(i) + ": \"" + long_lines[i] + "\"");
    EXPECT_EQ(long_lines[i].rfind(' ', 0), 0u);
    EXPECT_NE(long_lines[i].rfind("  ", 0), 0u);
    EXPECT_NE(long_lines[i], " " + synopsis);
  }

  // The dependencies come from dpkg-shlibdeps, which reads the program's
  // shared libraries; without it CPack writes no Depends line.
  if (!on_path("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-shlibdeps is not installed";
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << fields.out;
  EXPECT_NE(depends.find("libstdc++6"), std::string::npos) << fields.out;
}

}  // namespace
}  // namespace rpcsight_test
