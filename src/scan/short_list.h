// The per-procedure lists as the monitor writes them, read at once.
#pragma once

#include <cstdint>
#include <vector>

namespace rpcsight {

// Adds a list of eighteen values of one to four digits between slashes,
// "v0/v1/.../v17" up to the first byte that is neither a digit nor a slash,
// to counts[0] to counts[17], when the list ends within the first 128 bytes
// of [text, end) and the machine has the vector instructions for it (AVX2).
// At least LINE_PADDING bytes after `end` must be readable. Returns false,
// having added nothing, for any other list; it is then for the plain
// reading. Both readings add the same.
bool add_short_list(const char* text, const char* end, std::uint64_t* counts);

// The readings of such lists this machine can run, for tests; the last is
// the one add_short_list uses. Empty where only the plain reading runs.
struct short_list_reading {
  const char* name;
  bool (*add)(const char* text, const char* end, std::uint64_t* counts);
};
const std::vector<short_list_reading>& short_list_readings();

}  // namespace rpcsight
