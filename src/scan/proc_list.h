// Per-procedure lists, "(v0/v1/.../v17)", the figures that follow a named
// counter. Each value is read as strtol reads it, at most NFS_PROC_COUNT of
// them, the next one after the next slash anywhere further on in the line.
//
// This is the portable reading, which reads any list. The vector builds
// read a list of the usual form, the form the monitor writes (eighteen
// values of one to four digits), at once and hand every other list to it
// (avx2/proc_list_avx2.h, avx512/proc_list_avx512.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "stats/log_stats.h"

namespace rpcsight {

// Adds the list that starts at `text`, just after the parenthesis, to the
// counts of one counter. At least LINE_PADDING bytes after `text` must be
// readable, as after every line of a line_reader. True when a value was
// negative, and lowered its count.
bool add_proc_counts_portably(std::string_view text,
                              std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts);

// A vector reading of lists of the usual form, or one tier of it: adds a
// list of that form, read from [text, end), to counts[0] to counts[17] and
// returns true, or returns false having added nothing. The usual form has no
// sign, so no value lowers a count.
using usual_list_reading = bool (*)(const char* text, const char* end, std::uint64_t* counts);

}  // namespace rpcsight
