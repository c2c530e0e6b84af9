// --state FILE: where a following run keeps its place, so that a run started
// again goes on from there, with nothing read twice and nothing lost. The
// place is that of the last event of the scanner read at a catch-up: a file
// of the followed log, told by its device and inode numbers and by what it
// holds, and the offset in it; with it, the store's figures read up to
// there, what the model must know of them, and the follower's counts. The
// metrics may have been written from a little further on, inside a section
// (published, below): a run that goes on writes none before it has read as
// far again, so that no counter it writes falls below one written before.
//
// The text, one item a line, fields split by one space:
//   rpcsight-export state 1
//   logs =<log>...               the followed log last, as named
//   place <in file: 0|1> <device> <inode> <offset> <tail size> <tail sum>
//   head =<the file's first bytes>
//   followed <bytes of the followed log before the place>
//   health <rotations> <truncations> <errors>
//   reported <0|1>
//   entries <count>
//   packets <network> <to host> <dropped>
//   start =<date>|none
//   end =<date>|none
//   from =<host text>
//   to =<host text>
//   categories <16 counts, in table order>
//   nfs <counters>
//   =<name> <total> <18 procedure counts>   one line a counter
//   files <counters>
//   =<name> <total> <18 procedure counts>
//   published <bytes of the followed log read when the metrics were written>
//   checksum <sum of the bytes before this line, 16 hexadecimal digits>
// Texts are bytes after a '=': those from '!' to '~' but the backslash as
// they are, every other byte as \xNN, upper-case hexadecimal; sums are
// sixteen hexadecimal digits, other numbers decimal. A state is read back
// strictly, or not at all: every line, in order, and nothing after the
// checksum; each item has one spelling, so that a state read back is
// written again as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/follow.h"
#include "stats/log_stats.h"

namespace rpcsight {

inline constexpr std::string_view STATE_FIRST_LINE = "rpcsight-export state 1";

// No state is longer than the tables allow: two tables of named counters,
// each name of a line's length, each byte at most four characters, and
// their counts; a file longer than this is no state.
inline constexpr std::size_t MAX_STATE_SIZE =
    2 * NAMED_COUNTER_SLOTS * (4 * LINE_BUFFER_SIZE + 512) + 4 * LINE_BUFFER_SIZE +
    std::size_t{64} * 1024;

struct follow_state {
  // The logs of the command line, the followed one last: another list
  // keeps other figures. The other options only choose how the figures are
  // written, so a state goes on across a change of them.
  std::vector<std::string> logs;
  log_place place;
  std::uint64_t followed = 0;
  follow_health health;  // the bytes read are `followed`, and readable is not kept
  bool reported = false;
};

// The state without its last two lines, for a place the reading can go on
// from.
std::string state_body(const follow_state& state, const log_stats& stats);

// The whole text: the body, `published` and the checksum.
std::string sealed_state(std::string_view body, std::uint64_t published);

// Reads a whole text into `state`, `stats` (emptied first) and
// `published`. Empty when it is a state; otherwise why it is none:
//   "it is no state of this program"
//   "it was written by another version"
//   "it is damaged"
std::string read_state(std::string_view text, follow_state& state, log_stats& stats,
                       std::uint64_t& published);

}  // namespace rpcsight
