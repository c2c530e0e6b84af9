// The kit for a fleet, against the real programs it is for: promtool checks
// and tests the alerts, logrotate reads its snippet, and a Prometheus server
// that scrapes a node exporter fed by the following export answers every
// query of the dashboard, and sees its counters neither fall nor count
// twice across restarts and a rotation. Ports are free ones of the loopback
// address; every wait is bounded by a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using nlohmann::json;

std::string kit_file(const std::string& name) { return source_path("packaging/fleet/" + name); }

TEST(FleetKit, PromtoolChecksAndTestsTheAlerts) {
  REQUIRE_TOOL("promtool");
  const tool_result check =
      run_command({"promtool", "check", "rules", kit_file("rpcsight-alerts.yml")});
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("SUCCESS: 4 rules found"), std::string::npos) << check.out;
  const tool_result test =
      run_command({"promtool", "test", "rules", kit_file("rpcsight-alerts.test.yml")});
  EXPECT_EQ(test.exit_status, 0) << test.out << test.err;
}

// The snippet, for a log of the test's own, as logrotate reads it in its
// dry run: no error, and the log is the one it would rotate.
TEST(FleetKit, LogrotateReadsTheSnippet) {
  REQUIRE_TOOL("logrotate");
  temp_dir dir;
  std::string snippet = read_file(kit_file("rpcsight-monitor.logrotate"));
  const std::string path = "/var/log/rpcsight.log";
  ASSERT_NE(snippet.find(path + " {"), std::string::npos) << snippet;
  snippet.replace(snippet.find(path), path.size(), dir.file("rpcsight.log"));
  write_file(dir.file("rpcsight"), snippet);
  write_file(dir.file("rpcsight.log"), "# startlog\n");
  const tool_result debug =
      run_command({"logrotate", "--debug", "--state", dir.file("state"), dir.file("rpcsight")});
  EXPECT_EQ(debug.exit_status, 0) << debug.out << debug.err;
  const std::string said = debug.out + debug.err;
  EXPECT_EQ(said.find("error"), std::string::npos) << said;
  EXPECT_NE(said.find("considering log " + dir.file("rpcsight.log")), std::string::npos) << said;
}

std::string url_encoded(const std::string& text) {
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// A program started in the background, its output in files of `dir`,
// ended with SIGTERM when it goes unless it was ended before.
class background {
 public:
  background(const temp_dir& dir, const std::string& name, std::vector<std::string> argv)
      : dir_(dir), name_(name) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(dir.file(name + ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (std::string& word : argv) args.push_back(word.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~background() { end(SIGTERM); }
  background(const background&) = delete;
  background& operator=(const background&) = delete;

  void end(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string said() const { return read_file(dir_.file(name_ + ".out")); }

 private:
  const temp_dir& dir_;
  const std::string name_;
  pid_t pid_ = -1;
};

// A node exporter with its textfile collector alone, on a folder of the
// test's, and a Prometheus server that scrapes it every second, with the
// kit's alerts loaded.
class scraping {
 public:
  scraping() : exporter_port_(free_port()), server_port_(free_port()) {
    ::mkdir(dir_.file("textfile").c_str(), 0755);
    exporter_ = std::make_unique<background>(
        dir_, "node-exporter",
        std::vector<std::string>{"prometheus-node-exporter",
                                 "--web.listen-address=127.0.0.1:" + std::to_string(exporter_port_),
                                 "--collector.disable-defaults", "--collector.textfile",
                                 "--collector.textfile.directory=" + dir_.file("textfile"),
                                 "--log.level=error"});
    write_file(dir_.file("prometheus.yml"),
               "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
               "rule_files:\n  - " +
                   kit_file("rpcsight-alerts.yml") +
                   "\nscrape_configs:\n  - job_name: node\n    static_configs:\n"
                   "      - targets: ['127.0.0.1:" +
                   std::to_string(exporter_port_) + "']\n");
    server_ = std::make_unique<background>(
        dir_, "prometheus",
        std::vector<std::string>{"prometheus", "--config.file=" + dir_.file("prometheus.yml"),
                                 "--storage.tsdb.path=" + dir_.file("data"),
                                 "--web.listen-address=127.0.0.1:" + std::to_string(server_port_),
                                 "--log.level=error"});
  }

  std::string textfile(const std::string& name) const { return dir_.file("textfile/" + name); }
  const temp_dir& dir() const { return dir_; }

  // The result of an instant query, or null while the server does not
  // answer it.
  json query(const std::string& expression) const {
    const std::string body =
        http_get(server_port_, "/api/v1/query?query=" + url_encoded(expression));
    if (body.empty()) return nullptr;
    const json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || answer["status"] != "success") return nullptr;
    return answer["data"]["result"];
  }

  // Waits, for at most 20 seconds, until `expression` gives a result that
  // `good` takes; false, with what was seen, when it does not.
  bool wait_for(const std::string& expression, const std::function<bool(const json&)>& good) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    json seen;
    while (std::chrono::steady_clock::now() < deadline) {
      seen = query(expression);
      if (!seen.is_null() && good(seen)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << expression << " gave " << seen.dump() << "\nPrometheus: " << server_->said()
                  << "\nnode exporter: " << exporter_->said();
    return false;
  }

  // Waits until the one series of `expression` has the value `value`.
  bool wait_for_value(const std::string& expression, const std::string& value) {
    return wait_for(expression, [&](const json& result) {
      return result.size() == 1 && result[0]["value"][1] == value;
    });
  }

 private:
  temp_dir dir_;
  const int exporter_port_, server_port_;
  std::unique_ptr<background> exporter_, server_;
};

#define REQUIRE_SCRAPING()                    \
  do {                                        \
    REQUIRE_TOOL("prometheus");               \
    REQUIRE_TOOL("prometheus-node-exporter"); \
  } while (false)

// One entry of a made-up log, a minute after the one before, with figures
// in every family the dashboard shows.
std::string entry(int n) {
  char date[64];
  std::snprintf(date, sizeof date, "Date: Fri Dec 18 %02d:%02d:00 2026\n", 12 + n / 60, n % 60);
  return "# begin\n#\n" + std::string(date) +
         "#\n# total packets     (network)  (to host)  (dropped)\n#\n"
         "Interval Packets:   2000 1000 " +
         std::to_string(n % 3) +
         "\n#\n# packet counters       int   pct   total\n#\n"
         "NFS Read:   100  10%  100\nNFS Write:   50   5%   50\n#\n"
         "# nfs counters          int   pct   total\n#\n"
         "/export/home:  120  70%  120 (1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18)\n#\n"
         "# end\n";
}

const std::string HEADER = "# startlog\n#    Packets from: fileserver\n#    Packets to:   client\n";

void append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The queries of a dashboard: those of its panels, and those of its
// variables, label_values(METRIC, LABEL) asked as the series it reads.
std::vector<std::string> dashboard_queries(const json& dashboard) {
  std::vector<std::string> queries;
  for (const json& panel : dashboard["panels"]) {
    for (const json& target : panel["targets"]) queries.push_back(target["expr"]);
  }
  for (const json& variable : dashboard["templating"]["list"]) {
    if (variable["type"] != "query") continue;
    const std::string text = variable["query"]["query"];
    const std::size_t open = text.find('('), comma = text.find(',');
    EXPECT_EQ(text.rfind("label_values(", 0), 0u) << text;
    queries.push_back("count by (" + text.substr(comma + 2, text.size() - comma - 3) + ") (" +
                      text.substr(open + 1, comma - open - 1) + ")");
  }
  return queries;
}

// Grafana's variables as the dashboard's "All" and a rate's window that
// holds a few of the test's scrapes.
std::string as_grafana_sends(std::string query) {
  for (const auto& [variable, value] :
       {std::pair<std::string, std::string>{"$__rate_interval", "10s"}, {"$instance", ".*"}}) {
    for (std::size_t at; (at = query.find(variable)) != std::string::npos;) {
      query.replace(at, variable.size(), value);
    }
  }
  return query;
}

TEST(FleetKit, EveryQueryOfTheDashboardReturnsData) {
  REQUIRE_SCRAPING();
  const json dashboard = json::parse(read_file(kit_file("rpcsight-dashboard.json")));
  const std::vector<std::string> queries = dashboard_queries(dashboard);
  ASSERT_GE(queries.size(), 10u);
  scraping prometheus;
  const std::string log = prometheus.dir().file("rpcsight.log");
  write_file(log, HEADER + entry(0));
  background follower(prometheus.dir(), "export",
                      {export_program_path(), "--follow", "--format", "prom", "--output",
                       prometheus.textfile("rpcsight.prom"), log});
  ASSERT_TRUE(prometheus.wait_for_value("rpcsight_log_entries_total", "1"));
  for (int n = 1; n <= 3; ++n) append(log, entry(n));
  // A rate needs two scrapes within its window.
  ASSERT_TRUE(prometheus.wait_for("count_over_time(rpcsight_log_entries_total[10s]) >= 3",
                                  [](const json& result) { return result.size() == 1; }));
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const json result = prometheus.query(as_grafana_sends(query));
    ASSERT_FALSE(result.is_null()) << "Prometheus refused the query";
    EXPECT_FALSE(result.empty()) << "no data";
  }
}

// Stopped by SIGTERM and by SIGKILL, and started again with the same state,
// the follower's counters never fall, so Prometheus sees no reset, and
// its increase over the whole run is the entries written. The state comes
// with --state, which the program must know.
TEST(FleetKit, CountersNeitherFallNorCountTwiceAcrossRestartsAndARotation) {
  REQUIRE_SCRAPING();
  if (run_export({"--help"}).out.find("--state") == std::string::npos) {
    GTEST_SKIP() << "rpcsight-export has no --state, which this test needs";
  }
  scraping prometheus;
  const temp_dir& dir = prometheus.dir();
  const std::string log = dir.file("rpcsight.log");
  const std::vector<std::string> argv = {export_program_path(),
                                         "--follow",
                                         "--format",
                                         "prom",
                                         "--state",
                                         dir.file("state"),
                                         "--output",
                                         prometheus.textfile("rpcsight.prom"),
                                         log};
  auto follower = std::make_unique<background>(dir, "export", argv);
  ASSERT_TRUE(prometheus.wait_for_value("rpcsight_log_entries_total", "0"));
  int written = 0;
  const auto write_entries = [&](int count) {
    std::string text = written == 0 ? HEADER : "";
    for (int i = 0; i < count; ++i) text += entry(written++);
    append(log, text);
  };
  const auto scraped = [&] {
    return prometheus.wait_for_value("rpcsight_log_entries_total", std::to_string(written));
  };
  write_entries(3);
  ASSERT_TRUE(scraped());
  follower->end(SIGTERM);
  follower = std::make_unique<background>(dir, "export", argv);
  write_entries(2);
  ASSERT_TRUE(scraped());
  // Renamed away, and a new log under the name.
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  write_entries(2);
  ASSERT_TRUE(scraped());
  follower->end(SIGKILL);
  follower = std::make_unique<background>(dir, "export", argv);
  write_entries(1);
  ASSERT_TRUE(scraped());
  // One more scrape of the last figures, after the restart.
  ASSERT_TRUE(prometheus.wait_for("changes(rpcsight_export_start_time_seconds[5m]) >= 2",
                                  [](const json& result) { return result.size() == 1; }));
  ASSERT_TRUE(prometheus.wait_for_value("resets(rpcsight_log_entries_total[5m])", "0"));

  // The increase over the span of the samples themselves, from the first
  // to the last, where Prometheus has nothing to extrapolate.
  const json samples = prometheus.query("rpcsight_log_entries_total[5m]");
  ASSERT_EQ(samples.size(), 1u) << samples.dump();
  const json& values = samples[0]["values"];
  ASSERT_GE(values.size(), 2u);
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_LE(std::stoll(values[i - 1][1].get<std::string>()),
              std::stoll(values[i][1].get<std::string>()))
        << values.dump();
  }
  EXPECT_EQ(values[0][1], "0");
  const double first = values[0][0].get<double>(), last = values.back()[0].get<double>();
  char expression[160];
  std::snprintf(expression, sizeof expression, "increase(rpcsight_log_entries_total[%lldms] @ %s)",
                std::llround((last - first) * 1000), std::to_string(last).c_str());
  const json increase = prometheus.query(expression);
  ASSERT_EQ(increase.size(), 1u) << increase.dump();
  EXPECT_EQ(increase[0]["value"][1], std::to_string(written)) << increase.dump();
}

}  // namespace
}  // namespace rpcsight_test
