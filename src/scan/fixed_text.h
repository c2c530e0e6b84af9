// Comparisons of a line with the fixed texts of the log's format. The
// text's length is known when the program is built, so a comparison comes
// out as a few loads instead of a call, which matters for the separators
// and markers met on every entry.
#pragma once

#include <cstddef>
#include <string_view>

#include "stats/same_name.h"

namespace rpcsight {

template <std::size_t N>
[[gnu::always_inline]] inline bool line_is(std::string_view line, const char (&text)[N]) {
  return line.size() == N - 1 && same_bytes(line.data(), text, N - 1);
}

template <std::size_t N>
[[gnu::always_inline]] inline bool line_starts_with(std::string_view line, const char (&text)[N]) {
  return line.size() >= N - 1 && same_bytes(line.data(), text, N - 1);
}

}  // namespace rpcsight
