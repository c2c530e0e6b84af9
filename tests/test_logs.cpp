// The damaged logs the tests make up (test_logs.h).
#include "test_logs.h"

#include <cstdio>
#include <vector>

namespace rpcsight_test {

namespace {

// The monitor's date of `seconds` after 2026-12-18 12:00:00 (a Friday).
std::string log_date(long seconds) {
  static const char* const days[] = {"Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"};
  const long total = 12L * 3600 + seconds;
  const long day = total / 86400;  // Dec 18 + day, within December for tests
  char text[64];
  std::snprintf(text, sizeof text, "%s Dec %2ld %02ld:%02ld:%02ld 2026", days[day % 7], 18 + day,
                total % 86400 / 3600, total % 3600 / 60, total % 60);
  return text;
}

}  // namespace

std::string damaged_log(std::mt19937& rng, std::size_t size, std::size_t names, bool dated) {
  const std::vector<std::string> categories = {
      "NFS3 Read", "NFS Read", "NFS Write", "TCP Packets", "Other Packets", "NFS Rea", ""};
  const std::vector<std::string> rests = {
      ": 5 1% 5 (1/2/3)\n",
      ":12 0% 1 (4/5/6/7/8/9/1/2/3/4/5/6/7/8/9/1/2/3)\n",
      ":   310  12%   310 (10/20/30/40/50/60/70/80/90/100/110/120/130/140/150/160/170/180)\n",
      ": 9 (1234/5/6/7/8/9/1/2/3/4/5/6/7/8/9/1/2/9999)\n",
      ": 9 (12345/5/6/7/8/9/1/2/3/4/5/6/7/8/9/1/2/3)\n",
      ": 4 (-1/2/3/4/5/6/7/8/9/1/2/3/4/5/6/7/8/9)\n",
      ":x: 5 (9)\n",
      ": -3\n",
      " 7 (1)\n",
      ":\n",
      ": 2147483648 (1)\n",
      ": 8 8% 8 (1/2/3/4/5/6/7/8/9/1/2/3/4/5/6/7/8/9/10/11)\n"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string log = "# startlog\n";
  long entry = 0;
  while (log.size() < size) {
    if (!dated) {
      log += "# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n";
    } else {
      // Now and then the log's structure breaks down: figures outside any
      // entry, an entry without a date, reports in the middle of it.
      switch (pick(40)) {
        case 0:
          log += "# packet counters  x\n#\nNFS Read: 3 0% 3\n#\n";
          break;
        case 1:
          log += "# endlog\n";
          break;
        case 2:
          log += "# endlog\n# startlog\n#    Packets from: host" + std::to_string(entry) + "\n";
          break;
        default:
          break;
      }
      log += "# begin\n#\n";
      if (pick(15) != 0) log += "Date: " + log_date(entry * 97 + static_cast<long>(pick(3))) + "\n";
      log += "#\n";
      ++entry;
    }
    log += "# total packets  x\n#\nInterval Packets: 10 5 1\n#\n";
    log += "# packet counters  x\n#\n";
    for (int i = 0; i < 6; ++i) {
      log += categories[pick(categories.size())] + ":  " + std::to_string(rng() % 1000) + " 1% 7\n";
    }
    log += pick(20) == 0 ? "" : "#\n";
    for (const char* section : {"# nfs counters  x\n#\n", "# file counters  x\n#\n"}) {
      log += section;
      for (int i = 0; i < 12; ++i) {
        std::string line = "/export/v" + std::to_string(pick(names)) + rests[pick(rests.size())];
        switch (pick(200)) {
          case 0:
            line.insert(pick(line.size()), 1, '\0');
            break;
          case 1:
            line.insert(line.size() / 2, std::string(8000 + pick(3000), ' '));
            break;
          default:
            break;
        }
        log += line;
      }
      log += "#\n";
    }
    log += "# end\n";
  }
  return log;
}

}  // namespace rpcsight_test
