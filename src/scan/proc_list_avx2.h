// The AVX2 reading of per-procedure lists of the usual form, where the
// build has vector code (see machine.h); it must only run where
// machine_reach() is at least vector_reach::avx2.
#pragma once

#include "scan/machine.h"

#if defined(RPCSIGHT_X86_VECTORS)

#include <cstdint>

namespace rpcsight {

// Adds a list of eighteen values of one to four digits between slashes,
// "v0/v1/.../v17" up to the first byte that is neither a digit nor a slash
// or the end of [text, end), to counts[0] to counts[17]. At least 96 bytes
// after `end` must be readable. Returns false, having added nothing, for any
// other list.
bool add_usual_list_avx2(const char* text, const char* end, std::uint64_t* counts);

}  // namespace rpcsight

#endif
