#include "scan/section_readers.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/numbers.h"

namespace rpcsight {

namespace {

constexpr std::string_view SECTION_SEPARATOR = "#\n";
constexpr std::string_view DATE_PREFIX = "Date: ";
constexpr std::string_view INTERVAL_PREFIX = "Interval Packets:";

// Feeds every data line of a section to `handle`, up to the section's second
// separator line or the end of input.
template <typename Handler>
void read_section(line_reader& in, Handler&& handle) {
  int separators = 0;
  std::string_view line;
  while (in.next(line)) {
    if (line == SECTION_SEPARATOR) {
      if (++separators == 2) return;
    } else {
      handle(line);
    }
  }
}

// A counter line: the name is everything before the first colon, and the
// count is the first figure after it (0 if there is none).
struct counter_line {
  std::string_view name;
  std::string_view rest;
  std::int32_t count;
};

bool split_counter_line(std::string_view line, counter_line& parsed) {
  const void* colon = std::memchr(line.data(), ':', line.size());
  if (colon == nullptr) return false;
  std::size_t name_length =
      static_cast<std::size_t>(static_cast<const char*>(colon) - line.data());
  parsed.name = line.substr(0, name_length);
  parsed.rest = line.substr(name_length + 1);
  parsed.count = figure_or_zero(parsed.rest.data(), parsed.rest.data() + parsed.rest.size());
  return true;
}

}  // namespace

// Date: <text>
void read_date_line(std::string_view line, log_stats& stats) {
  if (line.starts_with(DATE_PREFIX)) record_entry_time(stats, line.substr(DATE_PREFIX.size()));
}

// Interval Packets: <network> <to host> <dropped>
void read_total_packets_line(std::string_view line, log_stats& stats) {
  if (!line.starts_with(INTERVAL_PREFIX)) return;
  const char* p = line.data() + INTERVAL_PREFIX.size();
  const char* end = line.data() + line.size();
  // A figure that cannot be read ends the line: it and the ones after it
  // add nothing.
  for (std::uint64_t* total : {&stats.network_packets, &stats.host_packets,
                               &stats.dropped_packets}) {
    std::int32_t figure;
    p = parse_figure(p, end, figure);
    if (p == nullptr) return;
    add_figure(*total, figure);
  }
}

// <category name>: <count> <pct>% <total>
void read_packet_counter_line(std::string_view line, log_stats& stats) {
  counter_line parsed;
  if (!split_counter_line(line, parsed)) return;
  int category = find_packet_category(stats, parsed.name);
  if (category >= 0) add_figure(stats.packet_counters[category].total, parsed.count);
}

// <name>: <count> <pct>% <total> (<proc 0>/<proc 1>/.../<proc 17>)
void read_named_counter_line(std::string_view line, counter_table& table) {
  counter_line parsed;
  if (!split_counter_line(line, parsed)) return;
  named_counter* counter = find_or_add_counter(table, parsed.name);
  if (counter == nullptr) return;
  add_figure(counter->total, parsed.count);
  std::size_t paren = parsed.rest.find('(');
  if (paren != std::string_view::npos) {
    add_proc_counts(parsed.rest.substr(paren + 1), counter->proc_counts);
  }
}

namespace {

// One bit for each of the 16 bytes at `p` that is not a decimal digit.
inline unsigned non_digit_mask(const char* p) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i below = _mm_cmplt_epi8(bytes, _mm_set1_epi8('0'));
  __m128i above = _mm_cmpgt_epi8(bytes, _mm_set1_epi8('9'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(below, above)));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (static_cast<unsigned char>(p[i] - '0') > 9) mask |= 1u << i;
  }
  return mask;
#endif
}

// The value of the `n` (0 to 7) digits at `s`, read with whichever eight
// bytes around them lie inside [low, end).
inline std::uint32_t short_digits_value(const char* s, unsigned n, const char* low,
                                        const char* end) {
  if (n == 0) return 0;
  if (end - s >= 8) return detail::digits_value(detail::load8(s), n);
  if (s + n - low >= 8) return detail::digits_value_at_top(detail::load8(s + n - 8), n);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = value * 10 + static_cast<unsigned>(s[i] - '0');
  return value;
}

}  // namespace

void add_proc_counts(std::string_view text,
                     std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts) {
  const char* const low = text.data();
  const char* const end = text.data() + text.size();
  std::size_t k = 0;

  auto add_digits = [&](const char* digits, unsigned length) {
    add_figure(proc_counts[k],
               static_cast<std::int32_t>(short_digits_value(digits, length, low, end)));
  };

  // Adds the value starting at `value` the plain way, as strtol reads it.
  // Returns the start of the next value, or nullptr when the list is done.
  auto plain_value = [&](const char* value) -> const char* {
    std::int32_t figure = 0;
    const char* after = parse_figure(value, end, figure);
    add_figure(proc_counts[k], figure);
    // The next value follows the next slash after this one's start, even
    // past the closing parenthesis. A figure holds no slash, so the search
    // can start where it ended.
    const char* from = after != nullptr ? after : value;
    const char* slash = static_cast<const char*>(
        std::memchr(from, '/', static_cast<std::size_t>(end - from)));
    if (slash == nullptr || ++k == NFS_PROC_COUNT) return nullptr;
    return slash + 1;
  };

  // Adds the values that start at `value` and end within the `window`
  // bytes whose non-digits are the bits of `mask`. Returns where the next
  // window starts, or nullptr when the list is done.
  auto add_values_in_window = [&](const char* value, unsigned mask,
                                  std::size_t window) -> const char* {
    unsigned start = 0;  // of the current value, from `value`
    for (; mask != 0; mask &= mask - 1) {
      unsigned stop = static_cast<unsigned>(std::countr_zero(mask));
      unsigned length = stop - start;
      const char* digits = value + start;
      char after = value[stop];
      // Long, signed or spaced values follow strtol's own rules.
      if (length > 7 || (length == 0 && after != '/')) return plain_value(digits);
      add_digits(digits, length);
      if (after != '/') {
        const char* slash = static_cast<const char*>(
            std::memchr(value + stop, '/', static_cast<std::size_t>(end - (value + stop))));
        return slash == nullptr || ++k == NFS_PROC_COUNT ? nullptr : slash + 1;
      }
      if (++k == NFS_PROC_COUNT) return nullptr;
      start = stop + 1;
    }
    // The current value does not end within the window.
    if (value + window == end) {
      // It runs to the end of the line, and no slash follows it.
      unsigned length = static_cast<unsigned>(window) - start;
      if (length > 7) return plain_value(value + start);
      add_digits(value + start, length);
      return nullptr;
    }
    // Sixteen digits or more are for strtol too.
    return start == 0 ? plain_value(value) : value + start;
  };

  // Lists are runs of short digit strings between slashes. Sixteen bytes
  // are classified at once and every value ending among them is read
  // without a byte loop; anything unusual goes the plain way.
  const char* value = low;
  while (value != nullptr) {
    std::size_t available = static_cast<std::size_t>(end - value);
    unsigned mask;
    if (available >= 16) {
      mask = non_digit_mask(value);
    } else if (end - low >= 16) {
      mask = non_digit_mask(end - 16) >> (16 - available);
    } else {
      value = plain_value(value);
      continue;
    }
    value = add_values_in_window(value, mask, available < 16 ? available : 16);
  }
}

void read_date_section(line_reader& in, log_stats& stats) {
  read_section(in, [&](std::string_view line) { read_date_line(line, stats); });
}

void read_total_packets_section(line_reader& in, log_stats& stats) {
  read_section(in, [&](std::string_view line) { read_total_packets_line(line, stats); });
}

void read_packet_counters_section(line_reader& in, log_stats& stats) {
  read_section(in, [&](std::string_view line) { read_packet_counter_line(line, stats); });
}

void read_named_counters_section(line_reader& in, counter_table& table) {
  read_section(in, [&](std::string_view line) { read_named_counter_line(line, table); });
}

}  // namespace rpcsight
