// The portable reading of per-procedure lists, 32 bytes at a time with
// SSE2 where the build has it; anything out of the way in a list is read
// the plain way, value by value as strtol reads it.
#include "scan/proc_list.h"

#include <bit>
#include <cstring>

#include "scan/cpu_builds.h"

#if defined(RPCSIGHT_SSE2)
#include <emmintrin.h>
#endif

#include "scan/find_byte.h"
#include "scan/numbers.h"

namespace rpcsight {

namespace {

constexpr unsigned WINDOW = 32;

// Thirty-two bytes of a list, classified at once.
struct list_window {
  std::uint32_t non_digits;  // bit i set: byte i is not a decimal digit
  std::uint32_t slashes;     // bit i set: byte i is a slash
  bool short_runs;           // no run of four or more digits
  // While short_runs holds, the run of digits ending just before byte i is
  // worth 100 * hundreds[i] + units[i]: units holds its last two digits,
  // hundreds the one before them; both are 0 where there is no such digit.
  // Index 0 stands for a run ending before the window.
  std::uint8_t units[WINDOW + 1];
  std::uint8_t hundreds[WINDOW + 1];

  std::uint32_t run_before(unsigned i) const { return 100u * hundreds[i] + units[i]; }
};

#if defined(RPCSIGHT_SSE2)
// Thirty-two bytes as two vectors, the first bytes in `low`.
struct bytes32 {
  __m128i low, high;
};

template <int N>
bytes32 shifted_up(bytes32 b) {  // byte i becomes byte i + N; zeros come in
  return {_mm_slli_si128(b.low, N),
          _mm_or_si128(_mm_slli_si128(b.high, N), _mm_srli_si128(b.low, 16 - N))};
}
#endif

void classify(const char* p, list_window& window) {
  window.units[0] = window.hundreds[0] = 0;
#if defined(RPCSIGHT_SSE2)
  const bytes32 bytes{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
  auto each = [](bytes32 a, auto op) { return bytes32{op(a.low), op(a.high)}; };
  auto each2 = [](bytes32 a, bytes32 b, auto op) {
    return bytes32{op(a.low, b.low), op(a.high, b.high)};
  };
  auto mask = [](bytes32 a) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a.low)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(a.high)) << 16;
  };
  const bytes32 non_digit = each(bytes, [](__m128i b) {
    return _mm_or_si128(_mm_cmplt_epi8(b, _mm_set1_epi8('0')),
                        _mm_cmpgt_epi8(b, _mm_set1_epi8('9')));
  });
  window.non_digits = mask(non_digit);
  window.slashes =
      mask(each(bytes, [](__m128i b) { return _mm_cmpeq_epi8(b, _mm_set1_epi8('/')); }));
  std::uint32_t digits = ~window.non_digits;
  window.short_runs = (digits & digits << 1 & digits << 2 & digits << 3) == 0;
  if (!window.short_runs) return;
  // Each byte's digit, the one before it, and the one before that if the
  // byte between is a digit too; 0 wherever there is no such digit.
  auto andnot = [](__m128i a, __m128i b) { return _mm_andnot_si128(a, b); };
  const bytes32 digit = each2(non_digit, bytes, [](__m128i n, __m128i b) {
    return _mm_andnot_si128(n, _mm_sub_epi8(b, _mm_set1_epi8('0')));
  });
  const bytes32 tens = each2(non_digit, shifted_up<1>(digit), andnot);
  const bytes32 hundreds = each2(each2(non_digit, shifted_up<1>(non_digit),
                                       [](__m128i a, __m128i b) { return _mm_or_si128(a, b); }),
                                 shifted_up<2>(digit), andnot);
  // Ten times a digit is at most 90, so no byte spills into the next.
  const bytes32 units = each2(digit, tens, [](__m128i d, __m128i t) {
    return _mm_add_epi8(d, _mm_add_epi8(_mm_slli_epi16(t, 3), _mm_slli_epi16(t, 1)));
  });
  _mm_storeu_si128(reinterpret_cast<__m128i*>(window.units + 1), units.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(window.units + 17), units.high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(window.hundreds + 1), hundreds.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(window.hundreds + 17), hundreds.high);
#else
  window.non_digits = window.slashes = 0;
  window.short_runs = true;
  unsigned run = 0, value = 0;
  for (unsigned i = 0; i < WINDOW; ++i) {
    unsigned digit = static_cast<unsigned char>(p[i] - '0');
    if (digit > 9) {
      window.non_digits |= std::uint32_t{1} << i;
      if (p[i] == '/') window.slashes |= std::uint32_t{1} << i;
      run = value = 0;
    } else {
      if (++run > 3) window.short_runs = false;
      value = value * 10 + digit;
    }
    window.units[i + 1] = static_cast<std::uint8_t>(value % 100);
    window.hundreds[i + 1] = static_cast<std::uint8_t>(value / 100 % 10);
  }
#endif
}

// The value of the `n` (1 to 7) digits at `s`, read with whichever eight
// bytes around them lie inside [low, end).
std::uint32_t digits_value(const char* s, unsigned n, const char* low, const char* end) {
  if (end - s >= 8) return detail::digits_value(detail::load8(s), n);
  if (s + n - low >= 8) return detail::digits_value_at_top(detail::load8(s + n - 8), n);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = value * 10 + static_cast<unsigned>(s[i] - '0');
  return value;
}

class list_reader {
 public:
  list_reader(std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts)
      : low_(text.data()), end_(text.data() + text.size()), proc_counts_(proc_counts) {}

  // True when a value was negative.
  bool read() {
    const char* value = low_;
    while (value != nullptr) {
      std::size_t available = static_cast<std::size_t>(end_ - value);
      if (available >= WINDOW) {
        value = read_window(value, 0);
      } else if (available > 0 && end_ - low_ >= WINDOW) {
        // The last bytes of the list: a window ending at its end. (An empty
        // last value, after a slash that ends the text, is read plainly.)
        value = read_window(end_ - WINDOW, WINDOW - static_cast<unsigned>(available));
      } else {
        value = plain_value(value);
      }
    }
    return lowered_;
  }

 private:
  // Adds the value at `value` as strtol reads it. Returns the start of the
  // next value, or nullptr when the list is done.
  const char* plain_value(const char* value) {
    std::int32_t figure = 0;
    const char* after = parse_figure(value, end_, figure);
    add_figure(proc_counts_[k_], figure);
    lowered_ |= figure < 0;
    return next_value(after != nullptr ? after : value);
  }

  // The next value follows the next slash after this one's start, even past
  // the closing parenthesis. A figure holds no slash, so the search can
  // start where it ended.
  const char* next_value(const char* from) {
    const char* slash = find_byte(from, end_, '/');
    if (slash == nullptr || ++k_ == NFS_PROC_COUNT) return nullptr;
    return slash + 1;
  }

  // Adds every value that starts at base[skip] or later and ends within the
  // window at `base`. Returns where to go on, or nullptr when done.
  const char* read_window(const char* base, unsigned skip) {
    list_window window;
    classify(base, window);
    if (!window.short_runs) return read_long_values(base, skip, window);
    const std::uint32_t from_skip = ~std::uint32_t{0} << skip;
    // Values ending at a slash need no more than a look-up each, up to the
    // first other byte that is no digit.
    std::uint32_t others = window.non_digits & ~window.slashes & from_skip;
    unsigned first_other = others != 0 ? static_cast<unsigned>(std::countr_zero(others)) : WINDOW;
    const std::uint32_t before_other =
        first_other < WINDOW ? (std::uint32_t{1} << first_other) - 1 : ~std::uint32_t{0};
    const std::uint32_t ending = window.slashes & from_skip & before_other;
    unsigned start = skip;  // of the current value
    if (ending != 0) {
      std::uint64_t* counts = proc_counts_.data();
      for (std::uint32_t slashes = ending; slashes != 0; slashes &= slashes - 1) {
        counts[k_] += window.run_before(static_cast<unsigned>(std::countr_zero(slashes)));
        if (++k_ == NFS_PROC_COUNT) return nullptr;
      }
      start = 32 - static_cast<unsigned>(std::countl_zero(ending));  // after the last slash
    }
    if (first_other < WINDOW) {
      // A value that may begin with white space or a sign is for strtol.
      if (first_other == start) return plain_value(base + start);
      proc_counts_[k_] += window.run_before(first_other);
      return next_value(base + first_other);
    }
    if (base + WINDOW == end_) {
      // The last value runs to the end of the line, and no slash follows.
      proc_counts_[k_] += window.run_before(WINDOW);
      return nullptr;
    }
    return start == skip ? plain_value(base + start) : base + start;
  }

  // The same for a window holding a run of four digits or more: value by
  // value, each read with one load.
  const char* read_long_values(const char* base, unsigned skip, const list_window& window) {
    unsigned start = skip;  // of the current value
    for (std::uint32_t ends = window.non_digits & (~std::uint32_t{0} << skip); ends != 0;
         ends &= ends - 1) {
      unsigned stop = static_cast<unsigned>(std::countr_zero(ends));
      char after = base[stop];
      // A value that may begin with white space or a sign, or a long one.
      if ((stop == start && after != '/') || stop - start > 7) return plain_value(base + start);
      add_digits(base + start, stop - start);
      if (after != '/') return next_value(base + stop);
      if (++k_ == NFS_PROC_COUNT) return nullptr;
      start = stop + 1;
    }
    // The current value does not end within the window.
    if (base + WINDOW == end_) {
      // It runs to the end of the line, and no slash follows it.
      if (WINDOW - start > 7) return plain_value(base + start);
      add_digits(base + start, WINDOW - start);
      return nullptr;
    }
    return start == skip ? plain_value(base + start) : base + start;
  }

  void add_digits(const char* digits, unsigned length) {
    if (length > 0) proc_counts_[k_] += digits_value(digits, length, low_, end_);
  }

  const char* const low_;
  const char* const end_;
  std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts_;
  // The procedure of the current value; not of the counts' type, so that
  // adding to a count does not make it be read again.
  unsigned k_ = 0;
  bool lowered_ = false;  // a value was negative; only the plain reading takes signs
};

}  // namespace

[[gnu::noinline]] bool add_proc_counts_portably(
    std::string_view text, std::array<std::uint64_t, NFS_PROC_COUNT>& proc_counts) {
  return list_reader(text, proc_counts).read();
}

}  // namespace rpcsight
