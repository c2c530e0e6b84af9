// make-log: writes a well-formed monitor log of any size to standard output,
// for the benchmarks and for trying the tool on big inputs.
//
//   make-log [--load N] ENTRIES NFS_COUNTERS FILE_COUNTERS [SEED]
//
// One log: the start-of-log marker, the two host lines, ENTRIES entries 10
// seconds apart (each with its date, the interval's packet totals, the 16
// packet categories, NFS_COUNTERS nfs counters and FILE_COUNTERS file
// counters with 18-value procedure lists) and the end-of-log marker. The
// traffic of every interval is N times that of the usual one (N defaults
// to 1): at 1 the per-procedure values have up to three digits, at 20 most
// lists hold values of four. The output depends on the arguments alone
// (SEED defaults to 1), never on the clock or the time zone. Numbers are
// formatted by hand into a large buffer that is written in big chunks, so
// hundreds of megabytes take seconds.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::size_t OUT_CHUNK = 1 << 20;                 // written when this much is pending
constexpr std::size_t OUT_BUFFER = OUT_CHUNK + (1 << 16);  // room for any one line beyond it
constexpr int PROC_COUNT = 18;
// Running totals stay below 2^31, so every figure is a valid signed 32-bit integer.
constexpr std::uint64_t TOTAL_LIMIT = std::uint64_t{1} << 31;

const char* const CATEGORY_NAMES[16] = {
    "NFS3 Read",          "NFS3 Write",         "NFS Read",           "NFS Write",
    "NFS Mount",          "Port Mapper",        "RPC Authorization",  "Other RPC Packets",
    "TCP Packets",        "UDP Packets",        "ICMP Packets",       "Routing Control",
    "Address Resolution", "Reverse Addr Resol", "Ethernet Broadcast", "Other Packets",
};
constexpr int NFS_READ = 2;
constexpr int NFS_WRITE = 3;

const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// splitmix64: small, fast and good enough for made-up traffic.
struct rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi); hi > lo.
  std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
    std::uint64_t r = next() >> 32;
    return lo + static_cast<std::uint32_t>((r * (hi - lo)) >> 32);
  }
};

class output {
 public:
  output() : buffer_(OUT_BUFFER), p_(buffer_.data()) {}

  void text(const char* s, std::size_t n) {
    std::memcpy(p_, s, n);
    p_ += n;
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void text(const std::string& s) { text(s.data(), s.size()); }
  void ch(char c) { *p_++ = c; }

  // Unsigned decimal, right-aligned in at least `width` columns.
  void number(std::uint64_t v, int width = 0) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) *p_++ = ' ';
    while (n > 0) *p_++ = digits[--n];
  }
  // Two digits, zero-padded.
  void two(unsigned v) {
    *p_++ = static_cast<char>('0' + v / 10);
    *p_++ = static_cast<char>('0' + v % 10);
  }
  // Text padded with spaces to at least `width` columns.
  void padded(const std::string& s, std::size_t width) {
    text(s);
    for (std::size_t i = s.size(); i < width; ++i) *p_++ = ' ';
  }

  // Called between lines: writes out once a chunk is pending.
  void maybe_flush() {
    if (static_cast<std::size_t>(p_ - buffer_.data()) >= OUT_CHUNK) flush();
  }
  void flush() {
    std::size_t n = static_cast<std::size_t>(p_ - buffer_.data());
    if (n != 0 && std::fwrite(buffer_.data(), 1, n, stdout) != n) {
      std::fprintf(stderr, "make-log: write error: %s\n", std::strerror(errno));
      std::exit(1);
    }
    p_ = buffer_.data();
  }

 private:
  std::vector<char> buffer_;
  char* p_;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "Fri Dec 18 12:00:10 2026": 24 characters, in UTC.
void put_date(output& out, std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  out.text(DAY_NAMES[tm.tm_wday], 3);
  out.ch(' ');
  out.text(MONTH_NAMES[tm.tm_mon], 3);
  out.ch(' ');
  out.number(static_cast<unsigned>(tm.tm_mday), 2);
  out.ch(' ');
  out.two(static_cast<unsigned>(tm.tm_hour));
  out.ch(':');
  out.two(static_cast<unsigned>(tm.tm_min));
  out.ch(':');
  out.two(static_cast<unsigned>(tm.tm_sec));
  out.ch(' ');
  out.number(static_cast<unsigned>(tm.tm_year + 1900), 4);
}

std::uint64_t grow(std::uint64_t total, std::uint32_t count) {
  total += count;
  return total >= TOTAL_LIMIT ? total - TOTAL_LIMIT : total;
}

// "name:", count, share and running total, in the monitor's columns.
void put_counter(output& out, const std::string& label, std::uint32_t count, std::uint32_t divisor,
                 std::uint64_t total) {
  out.padded(label, 25);
  out.ch(' ');
  out.number(count, 8);
  std::uint64_t pct = divisor == 0 ? 0 : std::uint64_t{count} * 100 / divisor;
  out.number(pct, 4);
  out.ch('%');
  out.ch(' ');
  out.number(total, 10);
}

struct named {
  std::string label;  // the name and its colon
  std::uint64_t total = 0;
};

void put_named_section(output& out, rng& r, const char* header, std::vector<named>& counters,
                       std::uint32_t lo, std::uint32_t hi, std::uint32_t load,
                       std::uint32_t per_proc, std::uint32_t divisor) {
  out.text(header);
  out.text("#\n");
  for (named& c : counters) {
    std::uint32_t count = r.range(lo * load, hi * load);
    c.total = grow(c.total, count);
    put_counter(out, c.label, count, divisor, c.total);
    out.ch(' ');
    out.ch('(');
    // Calls per procedure: each up to about count / per_proc.
    std::uint32_t spread = count / per_proc + 2;
    for (int k = 0; k < PROC_COUNT; ++k) {
      if (k != 0) out.ch('/');
      out.number(r.range(0, spread));
    }
    out.ch(')');
    out.ch('\n');
    out.maybe_flush();
  }
  out.text("#\n");
}

constexpr char USAGE[] = "usage: make-log [--load N] ENTRIES NFS_COUNTERS FILE_COUNTERS [SEED]\n";
constexpr char HELP[] =
    "Writes a well-formed monitor log to standard output: one log of ENTRIES\n"
    "entries (at most 100000000), each with NFS_COUNTERS nfs counters and\n"
    "FILE_COUNTERS file counters (at most 100000 each) that carry lists of 18\n"
    "per-procedure values. The same arguments always give the same bytes.\n"
    "\n"
    "  --load N  every interval carries N times the usual traffic (1 to 100,\n"
    "            default 1): at 1 the per-procedure values have up to three\n"
    "            digits, at 20 most lists hold values of four\n"
    "  SEED      the seed of the made-up traffic (default 1)\n"
    "  --help    this text\n";

bool parse_count(const char* s, unsigned long long max, unsigned long long& value) {
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(s, &end, 10);
  return errno == 0 && *end == '\0' && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  unsigned long long load = 1;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--load") == 0) {
    if (argc < 3 || !parse_count(argv[2], 100ULL, load) || load == 0) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    first = 3;
  }
  const int positional = argc - first;
  unsigned long long entries = 0, nfs_count = 0, file_count = 0, seed = 1;
  if (positional < 3 || positional > 4 || !parse_count(argv[first], 100000000ULL, entries) ||
      !parse_count(argv[first + 1], 100000ULL, nfs_count) ||
      !parse_count(argv[first + 2], 100000ULL, file_count) ||
      (positional == 4 && !parse_count(argv[first + 3], ~0ULL, seed))) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const auto busy = static_cast<std::uint32_t>(load);

  rng r{seed * 0x2545f4914f6cdd1dULL + 0x6a09e667f3bcc909ULL};
  output out;

  std::vector<named> nfs(nfs_count), files(file_count);
  char name[64];
  for (unsigned long long i = 0; i < nfs_count; ++i) {
    std::snprintf(name, sizeof name, "/export/vol%02llu:", i + 1);
    nfs[i].label = name;
  }
  const unsigned long long volumes = nfs_count == 0 ? 1 : nfs_count;
  for (unsigned long long i = 0; i < file_count; ++i) {
    std::snprintf(name, sizeof name, "/export/vol%02llu/file%04llu.dat:", i % volumes + 1, i);
    files[i].label = name;
  }
  std::vector<named> categories(16);
  for (int k = 0; k < 16; ++k) categories[k].label = std::string(CATEGORY_NAMES[k]) + ":";

  // The first entry is dated Fri Dec 18 12:00:00 2026 (UTC).
  const std::time_t start =
      static_cast<std::time_t>(days_from_civil(2026, 12, 18) * 86400 + std::int64_t{12} * 3600);

  out.text("# startlog\n");
  out.text("#    Packets from: fileserver.example.net\n");
  out.text("#    Packets to:   workstation.example.net\n");

  for (unsigned long long e = 0; e < entries; ++e) {
    out.text("# begin\n#\nDate: ");
    put_date(out, start + static_cast<std::time_t>(e * 10));
    out.text("\n#\n");

    std::uint32_t network = r.range(18000 * busy, 36000 * busy);
    std::uint32_t host = network / 100 * r.range(50, 76);
    std::uint32_t dropped = r.range(0, 40 * busy);
    out.text("# total packets     (network)  (to host)  (dropped)\n#\nInterval Packets:   ");
    out.number(network);
    out.ch(' ');
    out.number(host);
    out.ch(' ');
    out.number(dropped);
    out.text("\n#\n");

    out.text("# packet counters       int   pct   total\n#\n");
    std::uint32_t counts[16];
    // NFS reads and writes are the bulk of the traffic to the host.
    for (int k = 0; k < 16; ++k) counts[k] = r.range(0, host / 16);
    counts[NFS_READ] = r.range(host / 5, host / 3);
    counts[NFS_WRITE] = r.range(host / 10, host / 6);
    for (int k = 0; k < 16; ++k) {
      categories[k].total = grow(categories[k].total, counts[k]);
      put_counter(out, categories[k].label, counts[k], host, categories[k].total);
      out.ch('\n');
    }
    out.text("#\n");

    std::uint32_t nfs_calls = counts[NFS_READ] + counts[NFS_WRITE];
    put_named_section(out, r, "# nfs counters          int   pct   total\n", nfs, 200, 1000, busy,
                      9, nfs_calls);
    put_named_section(out, r, "# file counters         int   pct   total\n", files, 150, 900, busy,
                      4, nfs_calls);
    out.text("# end\n");
    out.maybe_flush();
  }
  out.text("# endlog\n");
  out.flush();
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "make-log: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
