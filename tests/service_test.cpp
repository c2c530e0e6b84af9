// The service's settings and command line as systemd and sh(1) read them:
// the defaults file gives both the same values, and the unit's ExecStart,
// expanded as systemd expands it, gives the program the words it means,
// whatever a setting holds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight_test {
namespace {

using settings = std::map<std::string, std::string>;

// The value of one assignment as systemd.exec(5) says EnvironmentFile=
// reads it: in single quotes verbatim; in double quotes with \ before one
// of "\`$ keeping that character and any other pair kept as it is;
// unquoted with \ keeping the next character, and leading and trailing
// blanks dropped. `at` is past the "=", and moves past the value, which
// may go on over lines.
std::string systemd_value(const std::string& text, std::size_t& at) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (at < text.size() && blank(text[at])) ++at;
  std::string value;
  if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
    const char quote = text[at++];
    for (; at < text.size() && text[at] != quote; ++at) {
      if (quote == '"' && text[at] == '\\' && at + 1 < text.size()) {
        const char next = text[++at];
        if (next == '\n') continue;
        if (std::string("\"\\`$").find(next) == std::string::npos) value += '\\';
        value += next;
      } else {
        value += text[at];
      }
    }
    ++at;
    while (at < text.size() && text[at] != '\n') ++at;
    return value;
  }
  for (; at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      if (text[++at] != '\n') value += text[at];
    } else {
      value += text[at];
    }
  }
  while (!value.empty() && blank(value.back())) value.pop_back();
  return value;
}

// The assignments of a file as EnvironmentFile= reads them; lines that are
// empty, have no "=" or start with ";" or "#" are passed over.
settings systemd_reads(const std::string& text) {
  settings values;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t line_end = text.find('\n', at);
    const std::size_t end = line_end == std::string::npos ? text.size() : line_end;
    const std::size_t equals = text.find('=', at);
    if (at == end || text[at] == '#' || text[at] == ';' || equals == std::string::npos ||
        equals > end) {
      at = end + 1;
      continue;
    }
    std::string key = text.substr(at, equals - at);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    at = equals + 1;
    values[key] = systemd_value(text, at);
    ++at;
  }
  return values;
}

// The variables that sh(1) sets by sourcing the file. Each value comes
// back as its bytes in hex, so that any byte survives the way.
settings sh_reads(const std::string& path, const std::vector<std::string>& names) {
  std::string script = "set -eu; . \"$0\"";
  for (const std::string& name : names) {
    script += "; printf '%s=' ";
    script += name;
    script += "; printf '%s' \"${";
    script += name;
    script += "-}\" | od -An -v -tx1 | tr -d ' \\n'; echo";
  }
  const tool_result result = run_command({"sh", "-c", script, path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  settings values;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    std::string value;
    for (std::size_t i = equals + 1; i + 1 < line.size(); i += 2) {
      value += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    values[line.substr(0, equals)] = value;
  }
  return values;
}

const std::vector<std::string> NAMES = {"LOG", "OUTPUT", "HOST", "OPTIONS"};

// The file as shipped, and the settings its comments show how to write,
// give sh and systemd the same values.
TEST(ServiceSettings, ShAndSystemdReadTheSameValues) {
  REQUIRE_TOOL("od");
  const std::string shipped = read_file(source_path("packaging/rpcsight-export.default"));
  struct row {
    std::string name;
    std::string text;
    settings values;
  };
  const std::vector<row> rows = {
      {"shipped",
       shipped,
       {{"LOG", "/var/log/rpcsight.log"},
        {"OUTPUT", "/run/rpcsight-export/rpcsight.prom"},
        {"HOST", ""},
        {"OPTIONS", ""}}},
      {"as the comments show",
       "# changed\nLOG=\"/var/log/traffic monitor/rpcsight.log\"\nOUTPUT=/run/rpcsight-export/"
       "rpcsight.prom\nHOST=fileserver1\n"
       "OPTIONS=\"--files-matching=/export/home/* --top=20\"\n",
       {{"LOG", "/var/log/traffic monitor/rpcsight.log"},
        {"OUTPUT", "/run/rpcsight-export/rpcsight.prom"},
        {"HOST", "fileserver1"},
        {"OPTIONS", "--files-matching=/export/home/* --top=20"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_file(dir.file("rpcsight-export"), r.text);
    EXPECT_EQ(systemd_reads(r.text), r.values);
    EXPECT_EQ(sh_reads(dir.file("rpcsight-export"), NAMES), r.values);
  }
}

// The words of a unit's ExecStart=, expanded as systemd.service(5) says: a
// ${NAME} is replaced by its value whole, in the word it stands in, and a
// $NAME that is a word of its own becomes the words its value splits into
// at blanks, none when it is empty. (The unit's line has no quotes.)
std::vector<std::string> expand_exec_start(const std::string& line, const settings& values) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.size() > 1 && word[0] == '$' && word[1] != '{') {
      std::istringstream split(values.at(word.substr(1)));
      for (std::string part; split >> part;) words.push_back(part);
      continue;
    }
    std::string expanded;
    for (std::size_t at = 0; at < word.size();) {
      if (word.compare(at, 2, "${") == 0) {
        const std::size_t close = word.find('}', at);
        const auto found = values.find(word.substr(at + 2, close - at - 2));
        if (found != values.end()) expanded += found->second;
        at = close + 1;
      } else {
        expanded += word[at++];
      }
    }
    words.push_back(expanded);
  }
  return words;
}

std::string exec_start_of_unit() {
  const std::string unit = read_file(source_path("packaging/rpcsight-export.service"));
  const std::string key = "\nExecStart=";
  const std::size_t at = unit.find(key) + key.size();
  return unit.substr(at, unit.find('\n', at) - at);
}

// Whatever a setting holds, it is one word of the program's, and never an
// option or a command of its own; an empty or missing LOG stops the start
// with a usage error, which the unit does not retry, and says why.
TEST(ServiceSettings, EachSettingIsTheWordItMeansAndAnEmptyLogIsAUsageError) {
  const std::string line = exec_start_of_unit();
  const std::vector<std::string> words =
      expand_exec_start(line, {{"LOG", "/var/log/a log; rm -rf /"},
                               {"OUTPUT", "/run/rpcsight-export/rpcsight.prom"},
                               {"HOST", "--files $(id)"},
                               {"OPTIONS", "--files-matching=/export/* --top=20"}});
  const std::vector<std::string> expected = {"/usr/bin/rpcsight-export",
                                             "--follow",
                                             "--format",
                                             "prom",
                                             "--output=/run/rpcsight-export/rpcsight.prom",
                                             "--host=--files $(id)",
                                             "--state=/var/lib/rpcsight-export/rpcsight.state",
                                             "--files-matching=/export/*",
                                             "--top=20",
                                             "--",
                                             "/var/log/a log; rm -rf /"};
  EXPECT_EQ(words, expected);

  // The program as the unit starts it, its files in a folder of the test's.
  // Where the program does not know --state yet, the run goes without it.
  temp_dir dir;
  const bool knows_state = run_export({"--help"}).out.find("--state") != std::string::npos;
  for (const settings& values :
       {settings{{"OUTPUT", dir.file("rpcsight.prom")}, {"HOST", ""}, {"OPTIONS", ""}},
        settings{{"LOG", ""}, {"OUTPUT", dir.file("rpcsight.prom")}, {"OPTIONS", ""}}}) {
    SCOPED_TRACE(values.count("LOG") ? "LOG empty" : "LOG missing");
    std::vector<std::string> argv = expand_exec_start(line, values);
    argv[0] = export_program_path();
    std::erase_if(argv, [&](const std::string& word) {
      return word.starts_with("--state=") && !knows_state;
    });
    for (std::string& word : argv) {
      if (word.starts_with("--state=")) word = "--state=" + dir.file("rpcsight.state");
    }
    const tool_result result = run_command(argv);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err.rfind(export_program_path() + ": LOG: an empty path names no log\n", 0),
              0u)
        << result.err;
  }
}

}  // namespace
}  // namespace rpcsight_test
