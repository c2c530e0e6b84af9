#include "export/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace rpcsight {

const std::vector<std::size_t>& export_writer::shown_slots(const named_figures& table) const {
  std::vector<std::size_t>& slots = shown_;
  slots.clear();
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table.named(slot)) slots.push_back(slot);
  }
  if (settings_.top && slots.size() > *settings_.top) {
    // Counts compare as the report prints them, signed.
    auto count = [&](std::size_t slot) { return static_cast<std::int64_t>(table[slot].total); };
    std::stable_sort(slots.begin(), slots.end(),
                     [&](std::size_t a, std::size_t b) { return count(a) > count(b); });
    slots.resize(*settings_.top);
    std::sort(slots.begin(), slots.end());
  }
  return slots;
}

void append_count(std::string& out, std::uint64_t count) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(count)).ptr;
  out.append(digits, end);
}

void append_share(std::string& out, float share) {
  char digits[64];
  // From 2^23 on a single precision value is a whole number, which its
  // shortest form ("6.148915e+18") would not give back exactly: such a
  // share is written out in full, as the report's rounding prints it.
  if (std::fabs(share) >= 8388608.0f) {
    const int n = std::snprintf(digits, sizeof digits, "%.0f", static_cast<double>(share));
    out.append(digits, static_cast<std::size_t>(n));
    return;
  }
  const auto end = std::to_chars(digits, digits + sizeof digits, share).ptr;
  out.append(digits, end);
}

}  // namespace rpcsight
