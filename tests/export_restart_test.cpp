// rpcsight-export --follow --state, stopped and started again as a service
// is at an upgrade, a failure or a reboot: by SIGTERM and by SIGKILL, before,
// during and after a rotation, inside an entry, and with the log rotated
// while it was not running. Every metrics file it writes must show no
// counter below one shown before, and after each step the metrics must be
// those of a run without --follow over everything written: nothing lost,
// nothing counted twice. A state that does not match the log is told of and
// the log read from its start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "following_export.h"
#include "run_tool.h"

namespace rpcsight_test {
namespace {

const std::vector<std::string> PROM = {"--format", "prom", "--files"};

// Every metrics text read, compared with the highest of each counter seen.
class rising_counters {
 public:
  void look(const std::string& text) {
    for (const auto& [series, value] : counters_of(text)) {
      double& highest = highest_[series];
      EXPECT_GE(value, highest) << series << " fell";
      if (value > highest) highest = value;
    }
  }

 private:
  std::map<std::string, double> highest_;
};

TEST(ExportRestart, GoesOnFromItsStateWithNoCounterFallingAndNothingCountedTwice) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    temp_dir dir;
    const std::string log = dir.file("rpcsight.log");
    const std::string metrics = dir.file("rpcsight.prom");
    std::vector<std::string> words = PROM;
    words.insert(words.end(), {"--output", metrics, "--state", dir.file("state"), log});
    log_writer monitor(log);
    std::string written;
    const auto write = [&](const std::string& bytes) {
      monitor.write(bytes);
      written += bytes;
    };
    rising_counters counters;
    following_export run(dir, words);
    const auto settle = [&] {
      return run.wait_for([&] { return log_figures(read_file(metrics)); },
                          one_shot(dir, written, PROM),
                          [&](const std::string& text) { counters.look(text); });
    };
    const auto restart = [&](const std::function<void()>& while_stopped) {
      run.stop(signal);
      while_stopped();
      run.start(words);
    };
    write(HEADER + entry(0) + entry(1));
    ASSERT_TRUE(settle());
    // Before a rotation, which happens while the export is stopped: the
    // monitor writes on into the renamed file, then into the new one.
    restart([&] {
      ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
      write(entry(2));
      monitor.reopen(log);
      write(entry(3));
    });
    ASSERT_TRUE(settle());
    // During a rotation: the new file is there, but the monitor has not
    // reopened its log yet.
    ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
    write_file(log, "");
    write(entry(4));
    ASSERT_TRUE(settle());
    restart([&] {
      monitor.reopen(log);
      write(entry(5));
    });
    ASSERT_TRUE(settle());
    // After a rotation.
    restart([&] { write(entry(6)); });
    ASSERT_TRUE(settle());
    // Inside an entry, whose first half the metrics show already.
    const std::string e7 = entry(7);
    const std::size_t half = e7.find("NFS Write");
    write(e7.substr(0, half));
    ASSERT_TRUE(settle());
    restart([&] { write(e7.substr(half)); });
    ASSERT_TRUE(settle());
    // Copied and truncated while stopped.
    restart([&] {
      ASSERT_EQ(run_command({"cp", log, log + ".2"}).exit_status, 0);
      ASSERT_EQ(::truncate(log.c_str(), 0), 0);
      write(entry(8));
    });
    ASSERT_TRUE(settle());
    // Stopped at once after a write, whether it was read or not.
    write(entry(9) + "# endlog\n");
    restart([] {});
    ASSERT_TRUE(settle());
    EXPECT_NE(read_file(dir.file("stderr")).find("going on from the state in"), std::string::npos);
  }
}

// Each state that does not match is told of, and the log is read from its
// start: the metrics are then those of the log alone.
TEST(ExportRestart, ReadsTheLogFromItsStartWhenTheStateDoesNotMatch) {
  struct row {
    const char* why;
    // Changes the state kept for the log, or the log.
    std::function<void(const std::string& state, const std::string& log)> change;
    // The run goes on with an older log before the followed one.
    bool older = false;
  };
  const auto edit = [](const std::string& path, const std::string& from, const std::string& to) {
    std::string text = read_file(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_file(path, text);
  };
  const std::vector<row> rows = {
      {"it is damaged", [&](const std::string& state,
                            const std::string&) { edit(state, "entries 2", "entries 3"); }},
      {"it was written by another version",
       [&](const std::string& state, const std::string&) {
         edit(state, "rpcsight-export state 1", "rpcsight-export state 9");
       }},
      {"it is no state of this program",
       [](const std::string& state, const std::string&) { write_file(state, "x\n"); }},
      {"it was kept for other logs", [](const std::string&, const std::string&) {}, true},
      {"the file it was reading is neither under the log's name nor beside it, as it was",
       [](const std::string&, const std::string& log) {
         ASSERT_EQ(::unlink(log.c_str()), 0);
         write_file(log, HEADER + entry(5));
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    temp_dir dir;
    const std::string log = dir.file("rpcsight.log");
    const std::string metrics = dir.file("rpcsight.prom");
    const std::string state = dir.file("state");
    std::vector<std::string> words = PROM;
    words.insert(words.end(), {"--output", metrics, "--state", state, log});
    write_file(log, HEADER + entry(0) + entry(1));
    following_export run(dir, words);
    const auto read_metrics = [&] { return log_figures(read_file(metrics)); };
    ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, read_file(log), PROM)));
    run.stop(SIGTERM);
    r.change(state, log);
    // Written while it was stopped.
    append(log, entry(6));
    std::string logs = read_file(log);
    if (r.older) {
      write_file(dir.file("older.log"), HEADER + entry(9));
      words.insert(words.end() - 1, dir.file("older.log"));
      logs.insert(0, read_file(dir.file("older.log")));
    }
    run.start(words);
    std::string said = "ignoring the state in \"" + state + "\": ";
    said += r.why;
    said += "; reading the logs from their start\n";
    ASSERT_TRUE(run.wait_to_say(said));
    ASSERT_TRUE(run.wait_for(read_metrics, one_shot(dir, logs, PROM)));
  }
}

}  // namespace
}  // namespace rpcsight_test
