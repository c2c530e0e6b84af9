// Where rpcsight-export writes, through the real program: --output replaces
// only what is a file of its own kind, follows links, writes straight to
// pipes and devices, keeps the owner, the group and the mode, never writes
// over a log it reads and leaves nothing behind; closed standard
// descriptors are never taken by the files it opens.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

namespace fs = std::filesystem;

// Three dated entries: with --bucket entry, buckets close and go through
// the spool's temporary file.
const char* const LOG =
    "# startlog\n#    Packets from: fileserver\n#    Packets to:   client7\n"
    "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n"
    "# packet counters       int   pct   total\n#\nNFS Read:  400  20%  400\n#\n"
    "# nfs counters          int   pct   total\n#\n/export/home:  500  83%  500 (0/200)\n#\n"
    "# end\n"
    "# begin\n#\nDate: Fri Dec 18 12:10:00 2026\n#\n"
    "# nfs counters          int   pct   total\n#\n/export/src:  7  1%  7 (7)\n#\n# end\n"
    "# begin\n#\nDate: Fri Dec 18 12:20:00 2026\n#\n"
    "# nfs counters          int   pct   total\n#\n/export/home:  9  1%  9 (9)\n#\n# end\n"
    "# endlog\n";

// The names in a folder, links and all, not followed.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The same for the whole tree under it, as paths relative to it.
std::set<std::string> all_names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

std::string message(const std::string& text) { return export_program_path() + ": " + text + "\n"; }

struct file_owner {
  uid_t uid;
  gid_t gid;
};

// Gives `path` an owner and group other than the run's where this user
// may: root gives it to nobody, others to one of their other groups. The
// owner and group it has then.
file_owner give_away(const std::string& path) {
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  } else {
    gid_t groups[64];
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
      if (groups[i] != ::getegid() &&
          ::chown(path.c_str(), static_cast<uid_t>(-1), groups[i]) == 0) {
        break;
      }
    }
  }
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return {st.st_uid, st.st_gid};
}

TEST(ExportOutputFile, ReplacesARegularFileOrTheFinalTargetOfItsLinks) {
  struct row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, text
    bool target_exists;
    std::string output;  // the --output path, in the folder
    std::string target;  // what it must replace, in the folder
  };
  const row rows[] = {
      {"an existing file", {}, true, "out.prom", "out.prom"},
      {"nothing yet", {}, false, "out.prom", "out.prom"},
      {"a relative link", {{"link.prom", "target.prom"}}, true, "link.prom", "target.prom"},
      {"a chain read in each link's folder",
       {{"chain", "sub/second"}, {"sub/second", "../sub/deeper/target.prom"}},
       true,
       "chain",
       "sub/deeper/target.prom"},
      {"an absolute link",
       {{"absolute", "@/sub/target.prom"}},
       true,
       "absolute",
       "sub/target.prom"},
      {"a link to where nothing is yet",
       {{"dangling", "sub/new.prom"}},
       false,
       "dangling",
       "sub/new.prom"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    fs::create_directories(dir.file("sub/deeper"));
    write_file(dir.file("a.log"), LOG);
    const std::string expected = run_export({"--format", "prom", dir.file("a.log")}).out;
    ASSERT_NE(expected, "");
    for (const auto& [name, text] : r.links) {
      const std::string to = text.starts_with("@") ? dir.path() + text.substr(1) : text;
      fs::create_symlink(to, dir.file(name));
    }
    const std::string target = dir.file(r.target);
    file_owner owner{::geteuid(), ::getegid()};
    if (r.target_exists) {
      write_file(target, "old\n");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      owner = give_away(target);
    }
    std::set<std::string> before = all_names_in(dir.path());

    const tool_result result =
        run_export({"--format", "prom", "--output", dir.file(r.output), dir.file("a.log")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(target), expected);
    struct stat st;
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (r.target_exists) {
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(st.st_uid, owner.uid);
      EXPECT_EQ(st.st_gid, owner.gid);
    }
    // The links stay as they were, and nothing is left beside the target.
    for (const auto& [name, text] : r.links) {
      EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name;
    }
    before.insert(r.target);
    EXPECT_EQ(all_names_in(dir.path()), before);
  }
}

// A pipe or a device is written to as the shell's redirection writes to
// it, and stays what it was.
// A file that is the run's own keeps its owner without a change of owner:
// the service's system call filter forbids that call.
TEST(ExportOutputFile, ReplacesItsOwnFileWithoutChangingItsOwner) {
  REQUIRE_TOOL("strace");
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  const std::string out = dir.file("metrics.prom");
  write_file(out, "old\n");
  const tool_result traced =
      run_command({"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o",
                   dir.file("trace"), "-e", "trace=fchown,fchownat,chown,lchown",
                   export_program_path(), "--format", "prom", "--output", out, dir.file("a.log")});
  if (traced.err.find("strace") != std::string::npos) GTEST_SKIP() << traced.err;
  ASSERT_EQ(traced.exit_status, 0) << traced.err;
  EXPECT_EQ(read_file(dir.file("trace")), "");
  EXPECT_NE(read_file(out), "old\n");
}

TEST(ExportOutputFile, WritesStraightToWhatIsNoRegularFile) {
  REQUIRE_TOOL("timeout");
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  const std::string expected = run_export({dir.file("a.log")}).out;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir.file("to-fifo"));
  for (const char* name : {"fifo", "to-fifo"}) {
    SCOPED_TRACE(name);
    // The reader gives up after a while if the export never opens the pipe.
    const std::string script =
        "timeout 60 cat \"$1\" > \"$2\" & \"$0\" --output \"$3\" \"$4\"; status=$?; wait; "
        "exit $status";
    const tool_result result =
        run_command({"sh", "-c", script, export_program_path(), dir.file("fifo"), dir.file("read"),
                     dir.file(name), dir.file("a.log")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("read")), expected);
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    EXPECT_TRUE(fs::is_symlink(dir.file("to-fifo")));
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.log", "fifo", "read", "to-fifo"}));
}

TEST(ExportOutputFile, WritesStraightToADeviceNodeAndLeavesItOne) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  // A node of device 0:0, which any user may make, has no driver: writing
  // to it fails as redirection fails, and replacing it would not.
  const std::string nothing = dir.file("no-driver");
  if (::mknod(nothing.c_str(), S_IFCHR | 0600, makedev(0, 0)) != 0) {
    if (in_ci()) FAIL() << "cannot make a device node: " << std::strerror(errno);
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const tool_result failed = run_export({"--output", nothing, dir.file("a.log")});
  EXPECT_EQ(failed.exit_status, 1);
  // No such device, or no devices at all on this file system.
  EXPECT_TRUE(
      failed.err.starts_with(export_program_path() + ": cannot write \"" + nothing + "\": "))
      << failed.err;
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1);
  struct stat st;
  ASSERT_EQ(::lstat(nothing.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(0, 0));

  // Where this user may make one (root, on a file system that allows
  // devices), a node of the null device of its own takes the output.
  const std::string null = dir.file("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const tool_result written = run_export({"--output", null, dir.file("a.log")});
    // A file system mounted without devices refuses to open it.
    if (written.err != message("cannot write \"" + null + "\": Permission denied")) {
      EXPECT_EQ(written.exit_status, 0) << written.err;
      EXPECT_EQ(written.err, "");
    }
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    ::unlink(null.c_str());
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.log", "no-driver"}));
}

TEST(ExportOutputFile, AFolderIsAnError) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  fs::create_directory(dir.file("folder"));
  fs::create_symlink("folder", dir.file("to-folder"));
  for (const std::string& path :
       {dir.file("folder"), dir.file("to-folder"), dir.file("folder/"), dir.file("absent/")}) {
    SCOPED_TRACE(path);
    const tool_result result = run_export({"--output", path, dir.file("a.log")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, message("cannot write \"" + path + "\": Is a directory"));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.log", "folder", "to-folder"}));
}

TEST(ExportOutputFile, NeverWritesOverALogItReads) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  write_file(dir.file("b.log"), LOG);
  fs::create_symlink("a.log", dir.file("link.log"));
  fs::create_hard_link(dir.file("a.log"), dir.file("hard.log"));
  struct row {
    const char* name;
    std::string script;  // run with $0 the program, $1 the folder
    std::string output;
  };
  const row rows[] = {
      {"the log itself", "exec \"$0\" --output \"$1/a.log\" \"$1/a.log\"", "a.log"},
      {"the second of two", "exec \"$0\" --output \"$1/a.log\" \"$1/b.log\" \"$1/a.log\"", "a.log"},
      {"standard input, the log forgotten", "exec \"$0\" --output \"$1/a.log\" < \"$1/a.log\"",
       "a.log"},
      {"standard input among logs",
       "exec \"$0\" --output \"$1/a.log\" \"$1/b.log\" - < \"$1/a.log\"", "a.log"},
      {"a link to the log", "exec \"$0\" --output \"$1/link.log\" \"$1/a.log\"", "link.log"},
      {"another name of the log", "exec \"$0\" --output \"$1/hard.log\" \"$1/a.log\"", "hard.log"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tool_result result =
        run_command({"sh", "-c", r.script, export_program_path(), dir.path()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              message("cannot write \"" + dir.file(r.output) + "\": it is one of the logs read"));
    EXPECT_EQ(read_file(dir.file("a.log")), LOG);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.log")));
  }
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"a.log", "b.log", "hard.log", "link.log"}));
}

// A closed standard descriptor is never taken by a file the run opens:
// the spool's temporary file once took a closed standard output's number,
// and the JSON went into it.
// The log forgotten, from a timer's job whose standard input is the null
// device: nothing would come, and an empty export would take the log's
// place. A null device of the test's own stands for the machine's.
TEST(ExportOutputFile, WithTheLogForgottenAndADeviceForInputReplacesNothing) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  const std::string null = dir.file("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    if (in_ci()) FAIL() << "cannot make a device node: " << std::strerror(errno);
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const tool_result result =
      run_command({"sh", "-c", "exec \"$0\" --output \"$1/a.log\" < \"$1/null\"",
                   export_program_path(), dir.path()});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, message("no log named, and standard input is a terminal or a device: "
                                "name the logs, or - to read standard input"));
  EXPECT_EQ(read_file(dir.file("a.log")), LOG);
  // Named as standard input, it is read, and only an output that is no log
  // is written.
  const tool_result named =
      run_command({"sh", "-c", "exec \"$0\" --output \"$1/out.json\" - < \"$1/null\"",
                   export_program_path(), dir.path()});
  EXPECT_EQ(named.exit_status, 0) << named.err;
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.log", "null", "out.json"}));
}

TEST(ExportStandardDescriptors, AClosedOneStaysAnErrorWhereItIsUsedAndHarmsNothingElse) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  const std::string expected = run_export({"--bucket", "entry", dir.file("a.log")}).out;
  ASSERT_NE(expected, "");
  struct row {
    std::string script;  // $0 the program, $1 the log, $2 an output file
    int status;
    std::string err;
    bool written;  // the output file holds the export
  };
  const std::string bad_output = message("error writing standard output: Bad file descriptor");
  const row rows[] = {
      {"exec \"$0\" --bucket entry - < \"$1\" >&-", 1, bad_output, false},
      {"exec \"$0\" --bucket entry \"$1\" >&-", 1, bad_output, false},
      {"exec \"$0\" --format html \"$1\" >&-", 1, bad_output, false},
      {"exec \"$0\" --help >&-", 1, bad_output, false},
      {"exec \"$0\" --bucket entry --output \"$2\" \"$1\" >&-", 0, "", true},
      {"exec \"$0\" --bucket entry --output \"$2\" \"$1\" 2>&-", 0, "", true},
      {"exec \"$0\" --bucket entry --output \"$2\" - < \"$1\" >&- 2>&-", 0, "", true},
      {"exec \"$0\" <&-", 1, message("cannot open standard input: Bad file descriptor"), false},
      {"exec \"$0\" \"$1\" - <&-", 1, message("cannot open standard input: Bad file descriptor"),
       false},
      {"exec \"$0\" --bucket entry --output \"$2\" \"$1\" <&-", 0, "", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.script);
    std::error_code ignored;
    fs::remove(dir.file("out.json"), ignored);
    const tool_result result = run_command(
        {"sh", "-c", r.script, export_program_path(), dir.file("a.log"), dir.file("out.json")});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.out, "");
    if (r.written) {
      EXPECT_EQ(read_file(dir.file("out.json")), expected);
    }
    EXPECT_EQ(fs::exists(dir.file("out.json")), r.written);
  }
}

// The buckets wait in a file of TMPDIR that has no name.
TEST(ExportSpool, HonoursTmpdirAndLeavesNothingThere) {
  temp_dir dir;
  write_file(dir.file("a.log"), LOG);
  fs::create_directory(dir.file("tmp"));
  const std::string expected = run_export({"--bucket", "entry", dir.file("a.log")}).out;
  const tool_result kept = run_command({"env", "TMPDIR=" + dir.file("tmp"), export_program_path(),
                                        "--bucket", "entry", dir.file("a.log")});
  EXPECT_EQ(kept.exit_status, 0) << kept.err;
  EXPECT_EQ(kept.out, expected);
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
  const tool_result missing =
      run_command({"env", "TMPDIR=" + dir.file("none"), export_program_path(), "--bucket", "entry",
                   dir.file("a.log")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, message("cannot create a temporary file in \"" + dir.file("none") +
                                 "\": No such file or directory"));
#if defined(RPCSIGHT_NO_TMPFILE)
  // Where the file system makes no unnamed file, the named one goes at once.
  const tool_result named =
      run_command({"env", std::string("LD_PRELOAD=") + RPCSIGHT_NO_TMPFILE,
                   "TMPDIR=" + dir.file("tmp"), export_program_path(), "--bucket", "entry",
                   "--output", dir.file("out.json"), dir.file("a.log")});
  EXPECT_EQ(named.exit_status, 0) << named.err;
  EXPECT_EQ(read_file(dir.file("out.json")), expected);
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.log", "out.json", "tmp"}));
#endif
}

// Standard input stays open without an end, so the run waits there with
// its output file made; then it is ended as a timer's stop ends it.
TEST(ExportOutputFile, ARunEndedBySigtermLeavesTheOldFileAndNothingElse) {
  temp_dir dir;
  const std::string out = dir.file("metrics.prom");
  write_file(out, "old\n");
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(feed[0], STDIN_FILENO);
    ::close(feed[0]);
    ::close(feed[1]);
    const std::string program = export_program_path();
    ::execl(program.c_str(), program.c_str(), "--format", "prom", "--output", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(feed[0]);
  const std::string head = std::string(LOG).substr(0, 200);
  ASSERT_EQ(::write(feed[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));

  // The run has its new file open once one of its descriptors leads into
  // the folder.
  auto has_file_in_folder = [&] {
    std::error_code ignored;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
      const std::string link = fs::read_symlink(fd.path(), ignored).string();
      if (link.starts_with(dir.path() + "/") && link != out) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool opened = false;
  while (!(opened = has_file_in_folder()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(opened);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(feed[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(read_file(out), "old\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"metrics.prom"}));
}

}  // namespace
}  // namespace rpcsight_test
