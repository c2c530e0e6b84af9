// The state of --state as text: what is written reads back the same, and
// nothing but a whole, unchanged state is read.
#include "export/run/follow_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpcsight {
namespace {

// A store with every kind of figure, and names that hold what a text field
// must escape.
void fill(log_stats& stats) {
  // A negative count is written as its unsigned 32-bit value: -3 becomes 4294967296 - 3 =
  // 4294967293, the number the rows on "entries" below search for.
  stats.entry_count = -3;  // wrapped
  // The largest 64-bit value, so that the row which adds one to it goes past what the field can
  // hold.
  stats.network_packets = 18446744073709551615ULL;
  stats.host_packets = 2;
  stats.dropped_packets = 0;
  stats.start_time = "Fri Dec 18 12:00:00 2026\n";
  stats.end_time = "Fri Dec 18 12:00:30 2026\n";
  set_host_text(stats.packets_from, "file server\n");
  // The text itself starts with '=' and holds a literal backslash, x41: the backslash must be
  // escaped in its turn, or reading back would turn those four characters into an 'A'.
  set_host_text(stats.packets_to, "=\\x41\t\xE9\n");
  // Index 3 is the fourth category, hence "categories 0 0 0 7" at the start of that line.
  stats.packet_counters[3].total = 7;
  // Index 17 is the last of the 18 procedure counts, so a line cut one count short would lose this
  // 5.
  find_or_add_counter(stats.nfs_counters, "/export/home")->proc_counts[17] = 5;
  find_or_add_counter(stats.nfs_counters, "a b\\c=")->total = 9;
  find_or_add_counter(stats.file_counters, "\x80\x7F\x01")->total = 1;
}

follow_state a_state() {
  follow_state state;
  state.logs = {"old log.1", "/var/log/rpcsight.log"};
  state.place.in_file = true;
  state.place.device = 2049;
  state.place.inode = 1234567;
  // The tail size below must not exceed this offset: 4096 of 9000 is accepted, while a row below
  // tries 9001.
  state.place.offset = 9000;
  state.place.head = "# startlog\n";
  state.place.tail_size = 4096;
  // Holds the digits a to f, so that the row in upper case really changes the text.
  state.place.tail_sum = 0xfedcba9876543210ULL;
  state.followed = 12000;
  state.health.rotations = 3;
  state.health.truncations = 1;
  state.health.errors = 2;
  state.reported = true;
  return state;
}

std::string a_text() {
  log_stats stats;
  fill(stats);
  // The published count, 12345, lies a little past the 12000 bytes followed, as when metrics are
  // written inside a section.
  return sealed_state(state_body(a_state(), stats), 12345);
}

TEST(FollowState, ReadsBackWhatItWrote) {
  log_stats stats;
  fill(stats);
  const std::string body = state_body(a_state(), stats);
  follow_state read;
  log_stats read_stats;
  std::uint64_t published = 0;
  ASSERT_EQ(read_state(sealed_state(body, 12345), read, read_stats, published), "");
  EXPECT_EQ(published, 12345u);
  EXPECT_EQ(read.logs, a_state().logs);
  EXPECT_EQ(read.place.head, "# startlog\n");
  EXPECT_EQ(read.place.tail_sum, 0xfedcba9876543210ULL);
  EXPECT_TRUE(read.reported);
  EXPECT_EQ(read_stats.entry_count, -3);
  EXPECT_EQ(std::string(read_stats.packets_to.data()), "=\\x41\t\xE9\n");
  // Stops the test here if the table is empty, since the next line reads its first slot.
  ASSERT_EQ(read_stats.file_counters.used, 1u);
  EXPECT_EQ(read_stats.file_counters.slots[0].name, "\x80\x7F\x01");
  // Everything else the same, as the text written again shows.
  EXPECT_EQ(state_body(read, read_stats), body);
}

// A text changed anywhere is no state to go on from; the changes that keep
// the checksum right are sealed again, so that the lines themselves are
// judged.
TEST(FollowState, ReadsNothingButAWholeState) {
  const std::string text = a_text();
  const auto resealed = [&](const std::string& from, const std::string& to) {
    // Cuts off the last two lines, which sealed_state adds again with a checksum that fits the
    // changed body.
    std::string body = text.substr(0, text.find("published "));
    const std::size_t at = body.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first match is replaced. A text that is not found makes replace throw
    // std::out_of_range, so a value changed in fill or a_state must be changed in the rows too.
    body.replace(at, from.size(), to);
    return sealed_state(body, 12345);
  };
  std::string flipped = text;
  // Skips the seven letters and the space to the first digit, and turns '4' into '5': the line
  // still reads well, so only the checksum gives it away.
  flipped[flipped.find("entries") + 8] ^= 1;
  struct row {
    std::string text;
    std::string why;
  };
  const std::string damaged = "it is damaged";
  // The version row is not sealed again, yet expects its own answer: the first line is judged
  // before the checksum. Among the sealed rows, 4294967296 is one past 32 bits, and the second
  // "nfs 2" row gives two counters the same name.
  const std::vector<row> rows = {
      {"", "it is no state of this program"},
      {"{\"version\": 1}\n", "it is no state of this program"},
      {"rpcsight-export state 2\n" + text.substr(text.find('\n') + 1),
       "it was written by another version"},
      {flipped, damaged},
      {text.substr(0, text.size() - 1), damaged},
      {text + "more\n", damaged},
      {resealed("entries 4294967293", "entries +4294967293"), damaged},
      {resealed("entries 4294967293", "entries 4294967296"), damaged},
      {resealed("packets 18446744073709551615", "packets 18446744073709551616"), damaged},
      {resealed("from =file\\x20server", "from =file server"), damaged},
      // Each byte has one spelling.
      {resealed("from =file\\x20server", "from =file\\x73erver"), damaged},
      {resealed("from =file\\x20server", "from =file\\x00server"), damaged},
      {resealed("from =file\\x20server", "from file\\x20server"), damaged},
      {resealed("reported 1", "reported 2"), damaged},
      {resealed("followed 12000", "followed 012000"), damaged},
      {resealed("fedcba9876543210", "FEDCBA9876543210"), damaged},
      {resealed("nfs 2", "nfs 3"), damaged},
      {resealed("nfs 2\n=/export/home", "nfs 2\n=a\\x20b\\x5Cc="), damaged},
      {resealed("categories 0 0 0 7", "categories 0 0 7"), damaged},
      {resealed("head =", "head  ="), damaged},
      {resealed("place 1 2049 1234567 9000 4096", "place 1 2049 1234567 9000 9001"), damaged},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 60));
    // Made anew for each row, so that nothing a refused text left behind reaches the next.
    follow_state state;
    log_stats stats;
    std::uint64_t published = 0;
    EXPECT_EQ(read_state(r.text, state, stats, published), r.why);
  }
}

}  // namespace
}  // namespace rpcsight
