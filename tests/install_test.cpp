// The tool as it is shipped: its manual page, `cmake --install` and the
// Debian package. Each test works in a temporary folder of its own, so they
// can run side by side under ctest -j.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

// The package's programs, each with its manual page man/NAME.1. The export
// is left out of the build where its libraries are missing.
const std::vector<std::string> PROGRAMS =
    export_program_path().empty() ? std::vector<std::string>{"rpcsight-report"}
                                  : std::vector<std::string>{"rpcsight-report", "rpcsight-export"};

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
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// A file as `gzip -9n` writes it: best compression, and neither the file's
// name nor its time stamp in the header, so that every build gives the same
// bytes.
void expect_reproducible_gzip(const std::string& path) {
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 10u) << path;
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path << " is not gzip";
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << " stores a file name";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << " stores a time stamp";
  EXPECT_EQ(bytes[8], 2) << path << " is not compressed at level 9";
}

std::string gunzip(const std::string& path) {
  tool_result result = run_command({"gzip", "-dc", path});
  EXPECT_EQ(result.exit_status, 0) << path << ": " << result.err;
  return result.out;
}

// What an install and the package both hold under their prefix beside the
// program: the compressed manual page, the bash completion, the copyright
// file and the changelog.
void expect_page_and_documents(const std::string& prefix) {
  for (const std::string& program : PROGRAMS) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "bin" / program)) << program;
    const fs::path pages = fs::path(prefix) / "share/man/man1";
    const std::string page = (pages / (program + ".1.gz")).string();
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    expect_reproducible_gzip(page);
    EXPECT_EQ(gunzip(page), read_file(source_path("man/" + program + ".1")));
    EXPECT_FALSE(fs::exists(pages / (program + ".1")));
    // Its completion, where bash-completion looks for it under the prefix.
    const fs::path completion = fs::path(prefix) / "share/bash-completion/completions" / program;
    ASSERT_TRUE(fs::is_regular_file(completion)) << completion;
    EXPECT_EQ(read_file(completion), read_file(source_path("packaging/completions/" + program)));
  }

  const std::string doc = prefix + "/share/doc/rpcsight-report/";
  ASSERT_TRUE(fs::is_regular_file(doc + "copyright")) << doc;
  EXPECT_EQ(read_file(doc + "copyright"), read_file(source_path("packaging/copyright")));
  ASSERT_TRUE(fs::is_regular_file(doc + "changelog.Debian.gz")) << doc;
  expect_reproducible_gzip(doc + "changelog.Debian.gz");
  EXPECT_EQ(gunzip(doc + "changelog.Debian.gz").rfind("rpcsight-report (", 0), 0u);
}

// Runs CPack into `out` and sets `deb` to the one package it made.
void make_package(const temp_dir& out, std::string& deb) {
  tool_result pack =
      run_command({"cpack", "--config", std::string(RPCSIGHT_BUILD_DIR) + "/CPackConfig.cmake",
                   "-B", out.path()});
  ASSERT_EQ(pack.exit_status, 0) << pack.out << pack.err;
  std::vector<std::string> debs;
  for (const fs::directory_entry& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
  }
  ASSERT_EQ(debs.size(), 1u) << pack.out;
  deb = debs.front();
}

TEST(ManualPage, PassesMandocLintWithoutAnyMessage) {
  REQUIRE_TOOL("mandoc");
  for (const std::string& program : PROGRAMS) {
    SCOPED_TRACE(program);
    tool_result result = run_command({"mandoc", "-Tlint", source_path("man/" + program + ".1")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(Install, PutsProgramPageAndDocumentsUnderThePrefixAndTheProgramRuns) {
  REQUIRE_TOOL("cmake");
  REQUIRE_TOOL("gzip");
  temp_dir prefix;
  tool_result install =
      run_command({"cmake", "--install", RPCSIGHT_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_status, 0) << install.out << install.err;

  const std::string program = prefix.file("bin/rpcsight-report");
  ASSERT_TRUE(fs::is_regular_file(program)) << install.out;
  expect_page_and_documents(prefix.path());

  temp_dir logs;
  write_file(logs.file("two.log"), TWO_ENTRIES);
  expect_summary_of_two_entries(run_command({program, logs.file("two.log")}));

  tool_result missing = run_command({program, logs.file("absent.log")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, program + ": cannot open \"" + logs.file("absent.log") + "\"\n");
}

TEST(Package, DebianPackageHoldsProgramPageAndDocumentsWithItsControlFields) {
  for (const char* tool : {"cpack", "dpkg-deb", "gzip"}) REQUIRE_TOOL(tool);
  temp_dir out;
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(make_package(out, deb));
  EXPECT_EQ(fs::path(deb).filename().string().rfind("rpcsight-report_", 0), 0u) << deb;

  tool_result listing = run_command({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listing.exit_status, 0) << listing.err;
  std::vector<std::string> files = lines_of(listing.out);
  std::vector<std::string> expected_files = {
      " ./usr/share/doc/rpcsight-report/copyright",
      " ./usr/share/doc/rpcsight-report/changelog.Debian.gz"};
  for (const std::string& program : PROGRAMS) {
    expected_files.push_back(" ./usr/bin/" + program);
    expected_files.push_back(" ./usr/share/man/man1/" + program + ".1.gz");
    expected_files.push_back(" ./usr/share/bash-completion/completions/" + program);
  }
  for (const std::string& file : expected_files) {
    EXPECT_TRUE(has_line_ending_with(files, file)) << file << " is missing:\n" << listing.out;
  }
  temp_dir root;
  tool_result extract = run_command({"dpkg-deb", "-x", deb, root.path()});
  ASSERT_EQ(extract.exit_status, 0) << extract.err;
  expect_page_and_documents(root.file("usr"));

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

  // The package's version is the project's with a Debian revision. The
  // changelog's latest entry and the manual page must name the same one.
  const std::string version = field("Version");
  ASSERT_NE(version, "") << fields.out;
  const std::string changelog =
      gunzip(root.file("usr/share/doc/rpcsight-report/changelog.Debian.gz"));
  EXPECT_EQ(changelog.rfind("rpcsight-report (" + version + ") ", 0), 0u)
      << "package version " << version << ", changelog:\n"
      << changelog;
  const std::size_t upstream_end = version.rfind('-');
  ASSERT_NE(upstream_end, std::string::npos) << version << " has no Debian revision";
  for (const std::string& program : PROGRAMS) {
    const std::string page = read_file(source_path("man/" + program + ".1"));
    const std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find("\"rpcsight-report " + version.substr(0, upstream_end) + "\""),
              std::string::npos)
        << "package version " << version << ", manual page: " << title;
  }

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
  REQUIRE_TOOL("dpkg-shlibdeps");
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << fields.out;
  EXPECT_NE(depends.find("libstdc++6"), std::string::npos) << fields.out;
  // The export reads compressed logs through the system's libraries, gzip
  // through ISA-L's too where the build took it.
  if (export_program_path().empty()) return;
  for (const char* library : {"zlib1g", "liblzma5", "libzstd1", "libbz2-1.0", "liblz4-1"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << ": " << fields.out;
  }
#ifdef RPCSIGHT_GZIP_ISAL
  EXPECT_NE(depends.find("libisal2"), std::string::npos) << fields.out;
#else
  EXPECT_EQ(depends.find("libisal"), std::string::npos) << fields.out;
#endif
}

// lintian reports no error, warning or anything else it shows by default.
// It is told that running as root is intended: CI runs as root, and the
// notice it would print about that says nothing of the package.
TEST(Package, LintianFindsNothingToReport) {
  for (const char* tool : {"cpack", "lintian"}) REQUIRE_TOOL(tool);
  temp_dir out;
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(make_package(out, deb));
  tool_result lint = run_command({"lintian", "--allow-root", deb});
  EXPECT_EQ(lint.exit_status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out, "");
  EXPECT_EQ(lint.err, "");
}

// The export's service, as the package ships it: not enabled, its settings
// a conffile, and as tightly fenced in as systemd can tell from the unit.
class PackagedService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (export_program_path().empty()) GTEST_SKIP() << "rpcsight-export is not built";
    for (const char* tool : {"cpack", "dpkg-deb"}) REQUIRE_TOOL(tool);
    ASSERT_NO_FATAL_FAILURE(make_package(out_, deb_));
    tool_result extract = run_command({"dpkg-deb", "-x", deb_, root_.path()});
    ASSERT_EQ(extract.exit_status, 0) << extract.err;
    unit_ = root_.file("lib/systemd/system/rpcsight-export.service");
    ASSERT_TRUE(fs::is_regular_file(unit_)) << unit_;
  }

  temp_dir out_, root_;
  std::string deb_, unit_;
};

TEST_F(PackagedService, ComesWithItsSettingsAsAConffileAndIsNotEnabled) {
  const std::string settings = root_.file("etc/default/rpcsight-export");
  ASSERT_TRUE(fs::is_regular_file(settings));
  EXPECT_EQ(read_file(settings), read_file(source_path("packaging/rpcsight-export.default")));
  tool_result conffiles = run_command({"dpkg-deb", "-I", deb_, "conffiles"});
  EXPECT_EQ(conffiles.exit_status, 0) << conffiles.err;
  EXPECT_EQ(conffiles.out, "/etc/default/rpcsight-export\n");
  // Nothing enables it: the scripts only restart a service that runs, on an
  // upgrade, and stop it on removal.
  EXPECT_NE(run_command({"dpkg-deb", "-I", deb_, "preinst"}).exit_status, 0);
  for (const auto& [script, does] :
       {std::pair<const char*, const char*>{"postinst", "deb-systemd-invoke try-restart"},
        {"prerm", "deb-systemd-invoke stop"},
        {"postrm", "daemon-reload"}}) {
    SCOPED_TRACE(script);
    const tool_result shown = run_command({"dpkg-deb", "-I", deb_, script});
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_NE(shown.out.find(does), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("systemctl enable"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("deb-systemd-helper enable"), std::string::npos) << shown.out;
    EXPECT_EQ(
        run_command({"sh", "-n", source_path(std::string("packaging/") + script)}).exit_status, 0);
  }
  const std::string unit = read_file(unit_);
  const std::string exec_start =
      "\nExecStart=/usr/bin/rpcsight-export --follow --format prom --output=${OUTPUT} "
      "--host=${HOST} --state=/var/lib/rpcsight-export/rpcsight.state $OPTIONS -- ${LOG}\n";
  // Started again after any signal, SIGHUP among them, but not after a
  // usage error, which would only fail again.
  for (const char* line :
       {"\nEnvironmentFile=/etc/default/rpcsight-export\n", exec_start.c_str(),
        "\nRestart=on-failure\n", "\nRestartForceExitStatus=SIGHUP SIGINT SIGTERM SIGPIPE\n",
        "\nRestartPreventExitStatus=2\n", "\nSystemCallErrorNumber=EPERM\n", "\nDynamicUser=yes\n",
        "\nProtectSystem=strict\n", "\nNoNewPrivileges=yes\n",
        "\nRuntimeDirectory=rpcsight-export\n", "\nStateDirectory=rpcsight-export\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
}

// The fleet's kit comes with the package, as it is in the source, where
// data used as it is belongs.
TEST_F(PackagedService, ComesWithTheFleetsKit) {
  for (const char* file : {"rpcsight-alerts.yml", "rpcsight-alerts.test.yml",
                           "rpcsight-dashboard.json", "rpcsight-monitor.logrotate"}) {
    SCOPED_TRACE(file);
    const std::string installed = root_.file(std::string("usr/share/rpcsight-report/") + file);
    ASSERT_TRUE(fs::is_regular_file(installed));
    EXPECT_EQ(read_file(installed), read_file(source_path(std::string("packaging/fleet/") + file)));
  }
}

// systemd's own reading of the unit: verify finds no fault, with the
// packaged program and manual page put in their places inside a private
// mount namespace, and the offline security review rates it OK or better.
TEST_F(PackagedService, SystemdVerifiesTheUnitAndRatesItOkOrBetter) {
  REQUIRE_TOOL("systemd-analyze");
  REQUIRE_TOOL("unshare");
  tool_result security =
      run_command({"systemd-analyze", "security", "--offline=yes", "--no-pager", unit_});
  const std::string overall = "Overall exposure level for rpcsight-export.service: ";
  const std::size_t at = security.out.find(overall);
  ASSERT_NE(at, std::string::npos) << security.out << security.err;
  std::istringstream rating(security.out.substr(at + overall.size()));
  double exposure = 10;
  std::string level;
  rating >> exposure >> level;
  EXPECT_TRUE(level == "OK" || level == "SAFE" || level == "PERFECT")
      << exposure << " " << level << "\n"
      << security.out;

  const std::string bin = root_.file("usr/bin");
  const std::string script =
      "mount -t overlay overlay -o lowerdir=\"$1\":/usr/bin /usr/bin && "
      "MANPATH=\"$2\" systemd-analyze verify \"$3\"";
  std::vector<std::string> argv = {
      "unshare", "-m", "sh", "-c", script, "verify", bin, root_.file("usr/share/man"), unit_};
  if (::geteuid() != 0) argv.insert(argv.begin() + 1, "-r");
  tool_result verify = run_command(argv);
  if (verify.exit_status != 0 && verify.err.find("unshare: ") == 0 && !in_ci()) {
    GTEST_SKIP() << "no private mount namespace here: " << verify.err;
  }
  EXPECT_EQ(verify.exit_status, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.err, "");
}

}  // namespace
}  // namespace rpcsight_test
