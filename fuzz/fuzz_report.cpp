// libFuzzer target: arbitrary bytes as a log, through the scanner, the
// section readers and both reports, into an output held in memory.
//
// The first two bytes choose how the rest is read:
//   byte 0, bit 0      verbose (the breakdown pages follow every summary)
//   byte 0, bits 1-2   entry limit: none, 1, 2 or 5 entries
//   byte 0, bits 3-5   where reading starts: 0-3 at the top level; 4-7 in
//                      the date, total-packets, packet-counters or
//                      named-counters section (bit 6 picks the table), as if
//                      the section's header had just been read
//   byte 1, bits 0-3   the read step of the source, so that reads end at
//                      different places within lines
//   byte 1, bits 5-7   all set: the log is repeated past the reader's read
//                      size, so that lines straddle the ends of its reads
//
// Every input is read twice, with the chosen step and in one whole read;
// the two reports must be the same. The report must be bounded by what the
// input can produce, open with the header block and end with a page.
//
// The first lines of every input are also taken one by one as a figure, an
// "Interval Packets:" text and a per-procedure list, and what the readers
// make of them is compared with strtol's reading, value by value; the list
// is read by the reading of every build the machine runs, and by their
// vector readings, which must agree or add nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/output.h"
#include "report/options.h"
#include "report/report.h"
#include "scan/avx2/proc_list_avx2.h"
#include "scan/avx512/proc_list_avx512.h"
#include "scan/cpu_builds.h"
#include "scan/line_reader.h"
#include "scan/numbers.h"
#include "scan/proc_list.h"
#include "scan/scanner.h"
#include "scan/section_readers.h"
#include "stats/log_stats.h"

namespace {

using namespace rpcsight;

constexpr std::string_view HEADER_LINE = "Rpcsight logfile summary:\n";
constexpr std::string_view ENDLOG_LINE = "# endlog\n";

// Reports larger than this are not built: such inputs are turned away.
constexpr std::size_t OUTPUT_LIMIT = 64u << 20;
// Enough to carry lines across several of the reader's reads.
constexpr std::size_t REPEATED_SIZE = std::size_t{300} * 1024;
// A one-byte step on a long input only costs time.
constexpr std::size_t MAX_READS = 1024;

constexpr std::size_t STEPS[16] = {
    1, 2, 3, 7, 17, 64, 511, 4095, 4096, 4097, 8190, 8191, 8192, 8193, 65536, SIZE_MAX,
};
constexpr std::int32_t LIMITS[4] = {-1, 1, 2, 5};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rpcsight_fuzz: %s\n", what);
  std::abort();
}

std::size_t count_of(std::string_view data, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = data.find(needle); at != std::string_view::npos;
       at = data.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::size_t count_of(std::string_view data, char c) {
  std::size_t n = 0;
  for (char d : data) n += d == c;
  return n;
}

// The most a run over `data` can print. A report is printed at each
// end-of-log marker (a line that is exactly "# endlog\n", so each one is a
// place where those bytes stand in the input) and once more at the end or at
// the entry limit. One report is at most four pages; a page's fixed lines
// (header block, totals, 16 categories, titles, column line) take well under
// 4 KiB, and each named counter adds a line per page of its name and at most
// 200 bytes of figures. Stored names are distinct lines of the input, so
// their lengths add up to no more than its size; every one needs a colon.
std::size_t output_bound(std::string_view data) {
  std::size_t reports = count_of(data, ENDLOG_LINE) + 1;
  std::size_t counters = count_of(data, ':');
  if (counters > 2 * NAMED_COUNTER_SLOTS) counters = 2 * NAMED_COUNTER_SLOTS;
  std::size_t per_report = 4 * (4096 + data.size() + 200 * counters);
  if (per_report != 0 && reports > SIZE_MAX / per_report) return SIZE_MAX;
  return reports * per_report;
}

// A store for the interval figures alone.
const std::unique_ptr<log_stats> totals_stats = std::make_unique<log_stats>();

// How many lines of an input are checked figure by figure.
constexpr std::size_t FIGURE_LINES = 64;

// strtol's reading of the figure at `text`, a C string, cut to 32 bits; the
// end of the figure in `after`, or `text` itself without a digit.
std::int32_t strtol_figure(const char* text, const char** after) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  *after = end;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

// A per-procedure list read as documented: a value at each start, the next
// start after the next slash, at most NFS_PROC_COUNT values.
std::array<std::uint64_t, NFS_PROC_COUNT> reference_proc_counts(const std::string& text,
                                                                bool& lowered) {
  std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
  std::size_t value = 0;
  lowered = false;
  for (std::size_t k = 0;;) {
    const char* after = nullptr;
    const std::int32_t figure = strtol_figure(text.c_str() + value, &after);
    add_figure(counts[k], figure);
    if (figure < 0) lowered = true;
    std::size_t slash = text.find('/', value);
    if (slash == std::string::npos || ++k == NFS_PROC_COUNT) return counts;
    value = slash + 1;
  }
}

// A copy of `text` followed by exactly the padding the line reader
// promises, of bytes that look like more figures: a read past the padding
// is caught, and one into it must not change the reading.
std::unique_ptr<char[]> padded_copy(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.size() + LINE_PADDING]);
  std::memcpy(copy.get(), text.data(), text.size());
  for (std::size_t i = 0; i < LINE_PADDING; ++i) copy[text.size() + i] = "7/ 9("[i % 5];
  return copy;
}

// A text as a per-procedure list, read by the reading of any list of every
// build the machine runs, and by each of their vector readings.
void check_list(std::string_view list) {
  const std::string text(list);  // NUL-terminated, for strtol
  const std::unique_ptr<char[]> exact = padded_copy(list);
  const std::string_view view(exact.get(), list.size());
  bool lowered = false;
  const std::array<std::uint64_t, NFS_PROC_COUNT> reference = reference_proc_counts(text, lowered);
  using any_list_reading = bool (*)(std::string_view, std::array<std::uint64_t, NFS_PROC_COUNT>&);
  struct build_readings {
    cpu_build build;
    any_list_reading any;
    usual_list_reading usual;  // null for the portable build
  };
  const build_readings builds[] = {
    {cpu_build::portable, add_proc_counts_portably, nullptr},
#if defined(RPCSIGHT_VECTOR_BUILDS)
    {cpu_build::avx2, add_proc_counts_avx2, add_usual_list_avx2},
    {cpu_build::avx512, add_proc_counts_avx512, add_usual_list_avx512},
#endif
  };
  for (const build_readings& build : builds) {
    if (build.build > machine_reach()) continue;
    std::array<std::uint64_t, NFS_PROC_COUNT> counts{};
    if (build.any(view, counts) != lowered) fail("a negative value of a list not told");
    if (counts != reference) fail("a per-procedure list read unlike strtol");
    if (build.usual == nullptr) continue;
    counts = {};
    if (build.usual(view.data(), view.data() + view.size(), counts.data())) {
      if (counts != reference) fail("a per-procedure list read by a vector reading unlike strtol");
    } else if (counts != std::array<std::uint64_t, NFS_PROC_COUNT>{}) {
      fail("a vector reading added to a list it did not read");
    }
  }
}

// One line as a figure, as the figures of an "Interval Packets:" line and as
// a per-procedure list.
void check_figures(std::string_view line) {
  const std::string text(line);  // NUL-terminated, for strtol
  const std::unique_ptr<char[]> exact = padded_copy(line);
  const char* end = exact.get() + line.size();

  const char* ignored = nullptr;
  if (figure_or_zero(exact.get(), end) != strtol_figure(text.c_str(), &ignored)) {
    fail("a figure read unlike strtol");
  }

  // The three figures of "%d %d %d", up to the first that cannot be read.
  log_stats& stats = *totals_stats;
  stats.network_packets = stats.host_packets = stats.dropped_packets = 0;
  const std::string interval_text = "Interval Packets:" + text;
  const std::unique_ptr<char[]> interval_line = padded_copy(interval_text);
  read_total_packets_line(std::string_view(interval_line.get(), interval_text.size()), stats);
  std::uint64_t expected[3] = {0, 0, 0};
  const char* at = text.c_str();
  for (std::uint64_t& total : expected) {
    const char* after = nullptr;
    std::int32_t figure = strtol_figure(at, &after);
    if (after == at) break;
    add_figure(total, figure);
    at = after;
  }
  if (stats.network_packets != expected[0] || stats.host_packets != expected[1] ||
      stats.dropped_packets != expected[2]) {
    fail("interval figures read unlike strtol");
  }

  check_list(line);
  // The list of a counter line, as the named-counters reader hands it on.
  const std::size_t paren = line.find('(');
  if (paren != std::string_view::npos) check_list(line.substr(paren + 1));
}

void check_lines(std::string_view data) {
  for (std::size_t n = 0; n < FIGURE_LINES && !data.empty(); ++n) {
    std::size_t feed = data.find('\n');
    std::size_t length = feed == std::string_view::npos ? data.size() : feed + 1;
    std::string_view line = data.substr(0, length);
    data.remove_prefix(length);
    // The reader cuts a line at its first NUL; the readers never see one.
    line = line.substr(0, line.find('\0'));
    if (line.size() >= LINE_BUFFER_SIZE) line = line.substr(0, LINE_BUFFER_SIZE - 1);
    check_figures(line);
    // Without its line feed, as the last line of a file may come.
    if (line.ends_with('\n')) check_figures(line.substr(0, line.size() - 1));
  }
}

struct run_options {
  options opts;
  bool verbose = false;
  unsigned start = 0;
  bool file_table = false;
};

// The store, made once: its tables are large. Every run starts from the
// state of a new one.
log_stats& fresh_stats() {
  static const std::unique_ptr<log_stats> stats = std::make_unique<log_stats>();
  reset_stats(*stats);
  // reset_stats leaves the host texts.
  stats->packets_from.fill('\0');
  stats->packets_to.fill('\0');
  return *stats;
}

std::string run(std::string_view data, std::size_t step, const run_options& how) {
  string_source source(data, step);
  line_reader in(source);
  // As the program does before it scans.
  if (!in.start()) fail("a string cannot be read");
  log_stats* stats = &fresh_stats();
  output out;
  switch (how.start) {
    case 4:
      read_date_section(in, *stats);
      break;
    case 5:
      read_total_packets_section(in, *stats);
      break;
    case 6:
      read_packet_counters_section(in, *stats);
      break;
    case 7:
      read_named_counters_section(in, how.file_table ? stats->file_counters : stats->nfs_counters);
      break;
    default:
      break;
  }
  report_printer printer(how.opts.verbose != 0, out);
  scan_tally tally;
  scan_end end = scan_log(in, *stats, tally, how.opts.entry_limit, printer);
  if (end == scan_end::write_failed || out.failed()) fail("writing to memory failed");
  if (end == scan_end::entry_limit && how.opts.entry_limit <= 0) fail("stopped without a limit");
  if (end == scan_end::entry_limit && stats->entry_count < how.opts.entry_limit) {
    fail("stopped before the entry limit");
  }
  if (end == scan_end::end_of_input && how.opts.entry_limit > 0 &&
      stats->entry_count >= how.opts.entry_limit) {
    fail("read on past the entry limit");
  }
  return out.text();
}

void check_pages(std::string_view data, std::string_view text, bool verbose) {
  if (!text.starts_with(HEADER_LINE)) fail("report does not open with the header block");
  if (text.back() != '\f') fail("report does not end with a form feed");
  // Names, dates and host texts may hold form feeds of their own; without
  // any in the input, every form feed ends a page and a new page follows.
  if (data.find('\f') != std::string_view::npos) return;
  std::size_t pages = count_of(text, '\f');
  std::size_t per_report = verbose ? 4 : 1;
  if (pages % per_report != 0) fail("a report with a page missing");
  if (pages / per_report > count_of(data, ENDLOG_LINE) + 1) fail("more reports than markers");
  for (std::size_t at = text.find('\f'); at + 1 < text.size(); at = text.find('\f', at + 1)) {
    if (text.substr(at + 1, HEADER_LINE.size()) != HEADER_LINE) {
      fail("a page does not open with the header block");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return -1;
  const std::uint8_t mode = bytes[0];
  const std::uint8_t read_mode = bytes[1];
  std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  run_options how;
  how.verbose = (mode & 1) != 0;
  how.opts.verbose = how.verbose ? 1 : 0;
  how.opts.entry_limit = LIMITS[(mode >> 1) & 3];
  how.start = (mode >> 3) & 7;
  how.file_table = (mode & 0x40) != 0;

  std::string repeated;
  if ((read_mode >> 5) == 7 && !data.empty() && data.find(ENDLOG_LINE) == std::string_view::npos) {
    repeated.reserve(REPEATED_SIZE + data.size());
    while (repeated.size() < REPEATED_SIZE) repeated.append(data);
    data = repeated;
  }

  check_lines(data);

  const std::size_t bound = output_bound(data);
  if (bound > OUTPUT_LIMIT) return -1;

  std::size_t step = STEPS[read_mode & 15];
  if (data.size() / step > MAX_READS) step = data.size() / MAX_READS + 1;

  const std::string text = run(data, step, how);
  if (text.size() > bound) fail("report larger than the input can account for");
  check_pages(data, text, how.verbose);
  if (step != SIZE_MAX && run(data, SIZE_MAX, how) != text) {
    fail("the report depends on where reads end");
  }
  return 0;
}
