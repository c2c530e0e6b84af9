// Per-procedure lists, "(v0/v1/.../v17)", the figures that follow a named
// counter. Each value is read as strtol reads it, at most NFS_PROC_COUNT of
// them, the next one after the next slash anywhere further on in the line.
//
// They are most of the bytes of a log, so where the machine has AVX-512
// with VBMI2, or else AVX2, a list of the form the monitor writes, eighteen
// values of one to four digits, is read at once; any other list, and every
// list on other machines, is read by the portable reading. The reading is
// chosen once, from the one answer of machine_reach().
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "scan/machine.h"
#include "stats/log_stats.h"

namespace rpcsight {

// Adds the list that starts at `text`, just after the parenthesis, to the
// counts of one counter. At least LINE_PADDING bytes after `text` must be
// readable, as after every line of a line_reader. True when a value was
// negative, and lowered its count.
bool add_proc_counts(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts);

#if defined(RPCSIGHT_X86_VECTORS)
// The same with the AVX-512 reading, for the scan loop built for it: only
// where machine_reach() is vector_reach::avx512.
bool add_proc_counts_wide(std::string_view text,
                          std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts);
#endif

// The readings, for tests that compare them. The portable one reads any
// list. The AVX2 and the AVX-512 ones, null where the build or the machine
// lacks them, add a list of the usual form and return true, or return false
// having added nothing: the usual form has no sign.
bool add_proc_counts_portably(std::string_view text,
                              std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts);
using usual_list_reading = bool (*)(const char* text, const char* end, std::uint64_t* counts);
usual_list_reading avx2_list_reading();
usual_list_reading avx512_list_reading();

}  // namespace rpcsight
