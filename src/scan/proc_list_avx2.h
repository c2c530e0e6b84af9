// The AVX2 reading of per-procedure lists of the usual form, for x86-64
// builds with GCC or Clang, where RPCSIGHT_PROC_LIST_AVX2 is defined. Its
// functions are built for AVX2 on their own, whatever the rest of the
// program is built for, and must only run where avx2_runs_here() says so.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(RPCSIGHT_PORTABLE)
#define RPCSIGHT_PROC_LIST_AVX2 1

#include <cstdint>

namespace rpcsight {

// Whether this machine has the instructions the reading uses.
bool avx2_runs_here();

// Adds a list of eighteen values of one to four digits between slashes,
// "v0/v1/.../v17" up to the first byte that is neither a digit nor a slash
// or the end of [text, end), to counts[0] to counts[17]. At least 96 bytes
// after `end` must be readable. Returns false, having added nothing, for any
// other list.
bool add_usual_list_avx2(const char* text, const char* end, std::uint64_t* counts);

}  // namespace rpcsight

#endif
