// libFuzzer target: arbitrary bytes as one or two logs, through the export's
// input (plain, or compressed here first), the report's scanner, the model
// and a writer, into an output held in memory, as rpcsight-export runs.
//
// The first six bytes choose the run:
//   byte 0, bits 0-2   the format: json, jsonl, csv, prom, html, text (mod 6)
//   byte 0, bits 3-5   --bucket: log, entry, 5m, 10m, 1h, 1d, 1w, 1mo
//   byte 0, bit 6      --files
//   byte 0, bit 7      --top, with byte 1's bits 5-7 choosing its number
//   byte 1, bit 0-1    --since, --until, both or neither; byte 2 chooses
//                      their times from WINDOW_TIMES, four bits each
//   byte 1, bits 2-4   --host, from HOSTS (0: none)
//   byte 3             how each log is given, four bits a log: CODECS
//   byte 4, bit 0      two logs: the bytes split where byte 5 says
//   byte 4, bit 1      the first log is standard input, a pipe
//   byte 4, bit 2      without buckets or end-of-log markers, the bytes are
//                      repeated past the reads of the input and the reader
//   byte 4, bit 3      --compare one bucket's width, with bit 4 a week's
//                      (where the buckets have a width and the format is
//                      not prom)
//   byte 4, bits 5-7   text: colour, plain ASCII, and 40 columns instead
//                      of 200
//
// Every output must be valid UTF-8, every name in it the text of some
// bytes, and every time one of the years 1 to 9999. A run that succeeds
// must also give a whole document: JSON that parses, with distinct names
// in each table and buckets that add up to their report, covered seconds
// included, traffic groups that add up their categories, peaks that are
// the highest rates over the buckets, and comparisons that are the buckets
// given a duration before; JSON Lines and
// CSV rows of their full width (RFC 4180 fields counted here); Prometheus
// text that follows the format's grammar, no series twice; and a page of
// known tags with exactly its three scripts. Logs compressed here, split
// in two or given through a pipe must read as the same bytes in one plain
// file do: the outputs are compared. The bytes read as a state of --state
// fail or are written again as they were, and the figures they give as a
// log are read back from their state unchanged.
#include <fcntl.h>
#include <unistd.h>

#define ZLIB_CONST
#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/output.h"
#include "export/input/log_input.h"
#include "export/model/dates.h"
#include "export/model/model.h"
#include "export/run/export_run.h"
#include "export/run/follow_state.h"
#include "export/run/options.h"
#include "export/write/json_writer.h"
#include "export/write/page/chart_points.h"
#include "export/write/page/page_template.h"
#include "export/write/prom_writer.h"
#include "export/write/rows_writer.h"
#include "output_checks.h"
#include "scan/line_reader.h"
#include "scan/scanner.h"
#include "stats/log_stats.h"
#include "stats/procedures.h"

namespace {

using namespace rpcsight;
using namespace rpcsight_fuzz;
using nlohmann::json;

constexpr std::size_t HEADER_SIZE = 6;
// Enough to carry lines across several of the reader's reads, and a
// decompressed log across several of its own.
constexpr std::size_t REPEATED_SIZE = std::size_t{300} * 1024;
constexpr std::string_view ENDLOG_LINE = "# endlog\n";

constexpr export_format FORMATS[6] = {export_format::json, export_format::jsonl,
                                      export_format::csv,  export_format::prom,
                                      export_format::html, export_format::text};
constexpr bucket_kind BUCKETS[8] = {
    bucket_kind::log,  bucket_kind::entry, bucket_kind::five_minutes, bucket_kind::ten_minutes,
    bucket_kind::hour, bucket_kind::day,   bucket_kind::week,         bucket_kind::month};
constexpr std::size_t TOPS[8] = {1, 2, 3, 4, 5, 10, 100, 1024};
const char* const HOSTS[8] = {"",           "alpha",       "h,1",          "quo\"te", "back\\slash",
                              "line\nfeed", "caf\xC3\xA9", "\xE9\\xE9\xFF"};
const char* const WINDOW_TIMES[16] = {
    "0001-01-01",          "1900-01-01",       "1970-01-01",          "1999-12-31T23:59:59",
    "2026-12-17T23:59:59", "2026-12-18",       "2026-12-18T12:00",    "2026-12-18T12:10",
    "2026-12-18T12:30:30", "2026-12-18T13:00", "2026-12-18T23:59:59", "2026-12-19",
    "2027-01-01",          "9999-12-31",       "9999-12-31T23:59:59", "2026-12-18 12:20"};

// How a log is given: plain, or compressed here in one of the formats the
// input reads, in one piece or in two (members, streams or frames); the
// last zstd one has a skippable frame before each frame.
enum class codec { plain, gzip, xz, zstd, bzip2, lz4, zstd_skippable };
constexpr codec CODECS[8] = {codec::plain,          codec::gzip,  codec::xz,
                             codec::zstd,           codec::bzip2, codec::lz4,
                             codec::zstd_skippable, codec::plain};

// The first bytes by which the input knows a compressed log, or may come
// to know one: a plain log that starts so is not read as its plain bytes.
bool looks_compressed(std::string_view log) {
  static const std::string_view MAGICS[] = {{"\x1F\x8B", 2},
                                            {"\x1F\x9D", 2},
                                            {"\xFD"
                                             "7zXZ\x00",
                                             6},
                                            {"\x28\xB5\x2F\xFD", 4},
                                            {"BZh", 3},
                                            {"\x04\x22\x4D\x18", 4},
                                            {"\x02\x21\x4C\x18", 4},
                                            {"LZIP", 4},
                                            {"\x5D\x00\x00", 3},
                                            {"7z\xBC\xAF", 4},
                                            {"PK\x03\x04", 4}};
  for (std::string_view magic : MAGICS) {
    if (log.starts_with(magic)) return true;
  }
  // A zstd skippable frame: 0x184D2A50 to 0x184D2A5F, little-endian.
  return log.size() >= 4 && (static_cast<unsigned char>(log[0]) & 0xF0) == 0x50 &&
         log.substr(1, 3) == "\x2A\x4D\x18";
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "rpcsight_fuzz_export: %s\n", what.c_str());
  std::abort();
}

// ---- Compression, in memory -----------------------------------------------

std::string gzip_of(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<const Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xz_of(std::string_view bytes) {
  std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &size,
                              out.size()) != LZMA_OK) {
    fail("lzma_easy_buffer_encode");
  }
  out.resize(size);
  return out;
}

std::string zstd_of(std::string_view bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
  if (ZSTD_isError(size)) fail("ZSTD_compress");
  out.resize(size);
  return out;
}

// A skippable frame of four bytes, then the frame of `bytes`.
std::string zstd_skippable_of(std::string_view bytes) {
  return std::string("\x5A\x2A\x4D\x18\x04\x00\x00\x00skip", 12) + zstd_of(bytes);
}

std::string bzip2_of(std::string_view bytes) {
  std::string out(bytes.size() + bytes.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                               static_cast<unsigned int>(bytes.size()), 1, 0, 0) != BZ_OK) {
    fail("BZ2_bzBuffToBuffCompress");
  }
  out.resize(size);
  return out;
}

std::string lz4_of(std::string_view bytes) {
  std::string out(LZ4F_compressFrameBound(bytes.size(), nullptr), '\0');
  const std::size_t size =
      LZ4F_compressFrame(out.data(), out.size(), bytes.data(), bytes.size(), nullptr);
  if (LZ4F_isError(size)) fail("LZ4F_compressFrame");
  out.resize(size);
  return out;
}

// The log as it is given: compressed with `how`, and in two pieces of
// the format's own (members, streams, frames) when `halves`.
std::string given_as(std::string_view bytes, codec how, bool halves) {
  auto one = [&](std::string_view part) {
    switch (how) {
      case codec::gzip:
        return gzip_of(part);
      case codec::xz:
        return xz_of(part);
      case codec::zstd:
        return zstd_of(part);
      case codec::bzip2:
        return bzip2_of(part);
      case codec::lz4:
        return lz4_of(part);
      case codec::zstd_skippable:
        return zstd_skippable_of(part);
      case codec::plain:
        break;
    }
    return std::string(part);
  };
  if (!halves || how == codec::plain) return one(bytes);
  const std::size_t half = bytes.size() / 2;
  return one(bytes.substr(0, half)) + one(bytes.substr(half));
}

// ---- One run of the export --------------------------------------------------

struct run_setup {
  export_options options;
  bool pipe_first = false;  // the first log is standard input, a pipe
  // The model is not told how far the reading has come, and so gives the
  // figures of every event on their own, instead of where their place
  // changes.
  bool every_event = false;
  text_screen screen;  // for --format text
};

struct run_result {
  bool ok = false;
  std::string text;
  std::string error;
};

// A new folder for one run's logs.
std::string new_log_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rpcsight-fuzz-export.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) fail("cannot make a folder for the logs");
  return folder;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fail("cannot write a log");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string log_file(const std::string& folder, int number, std::string_view bytes) {
  std::string path = folder + "/" + std::to_string(number) + ".log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create a log");
  write_all(fd, bytes);
  ::close(fd);
  return path;
}

// A pipe holding `bytes`, its writing end closed: its reading end, or -1
// where a pipe cannot hold them all.
int pipe_of(std::string_view bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  const int size = ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  if (size < 0 || static_cast<std::size_t>(size) < bytes.size()) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  write_all(ends[1], bytes);
  ::close(ends[1]);
  return ends[0];
}

// The export over `logs`, as run_export does it but into memory.
run_result run(const run_setup& setup, const std::vector<std::string>& logs) {
  const export_options& options = setup.options;
  run_result result;
  const std::string folder = new_log_folder();
  std::vector<std::string> paths, files;
  int standard_input = -1;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (i == 0 && setup.pipe_first && (standard_input = pipe_of(logs[i])) >= 0) {
      paths.emplace_back("-");
    } else {
      paths.push_back(log_file(folder, static_cast<int>(i) + 1, logs[i]));
      files.push_back(paths.back());
    }
  }
  {
    log_input input(paths, standard_input);
    const bool opened = input.open_all();
    // The logs are open and stay so: their names can go now, so that
    // nothing is left behind whatever ends the run.
    for (const std::string& file : files) ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    if (!opened) {
      // A log in a format the export does not read, or with a window too
      // large for its memory, is refused before anything is written, with
      // the command that reads it: that is its answer, not a fault.
      if (input.error_message().find("; read it with ") == std::string::npos) {
        fail("a log cannot be opened: " + input.error_message());
      }
      result.error = input.error_message();
      if (standard_input >= 0) ::close(standard_input);
      return result;
    }
    output out;
    export_parts parts(options, out, {}, [&setup] { return setup.screen; });
    line_reader in(input);
    if (!setup.every_event) parts.model->reads_from(in);
    parts.writer->begin_document();
    scan_tally tally;
    const scan_end how = scan_log(in, *parts.stats, tally, -1, *parts.model);
    if (how == scan_end::end_of_input) parts.writer->end_document();
    if (!out.flush()) fail("writing to memory failed");
    result.text = out.text();
    if (!parts.model->error().empty()) fail("the model failed: " + parts.model->error());
    result.ok = in.error() == 0;
    if (!result.ok) result.error = input.error_message();
    if (result.ok && how != scan_end::end_of_input) fail("the run stopped early without an error");
  }
  if (standard_input >= 0) ::close(standard_input);
  return result;
}

// ---- What every output must be ---------------------------------------------

void expect(const std::string& why, const std::string& what) {
  if (!why.empty()) fail(what + ": " + why);
}

const json& field(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) fail(std::string("no \"") + key + "\" field");
  return object[key];
}

std::uint64_t count_of(const json& value) {
  if (!value.is_number_integer()) fail("a count that is not a whole number");
  return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

void expect_name(const json& value) {
  if (!value.is_string()) fail("a name that is not a string");
  expect(check_name_text(value.get<std::string>()), "a name");
}

void expect_time(const json& value, bool bucket_end = false) {
  if (value.is_null()) return;
  if (!value.is_string()) fail("a time that is not a string");
  expect(check_iso_time(value.get<std::string>(), bucket_end), "a time");
}

// What a report or bucket holds, to add buckets up.
struct sums {
  std::uint32_t entries = 0;
  std::int64_t covered = 0;
  std::uint64_t packets[3] = {0, 0, 0};
  std::uint64_t categories[PACKET_COUNTER_COUNT] = {};
  std::map<std::string, std::uint64_t> nfs, file;

  bool operator==(const sums&) const = default;
};

// The figures of a report or a bucket: their shape, distinct names, the
// counters --top keeps highest first with the number it left out, and what
// they add to `into`.
void read_figures(const json& part, const export_options& options, sums& into) {
  into.entries += static_cast<std::uint32_t>(count_of(field(part, "entries")));
  const auto covered = static_cast<std::int64_t>(count_of(field(part, "covered_seconds")));
  if (covered < 0) fail("seconds covered below 0");
  into.covered += covered;
  const json& packets = field(part, "packets");
  const char* const scopes[3] = {"network", "to_host", "dropped"};
  for (std::size_t i = 0; i < 3; ++i) into.packets[i] += count_of(field(packets, scopes[i]));
  const json& categories = field(part, "categories");
  if (!categories.is_array() || categories.size() != PACKET_COUNTER_COUNT) {
    fail("not 16 categories");
  }
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    expect_name(field(categories[i], "name"));
    into.categories[i] += count_of(field(categories[i], "count"));
    if (!field(categories[i], "share").is_number()) fail("a share that is not a number");
  }
  // The RPC traffic is the first eight categories, the NFS traffic the
  // first five, added as the counts wrap.
  for (const auto& [group, count] : {std::pair{"rpc", 8}, std::pair{"nfs", 5}}) {
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) total += count_of(field(categories[i], "count"));
    const json& traffic = field(field(part, "traffic"), group);
    if (count_of(field(traffic, "count")) != total) fail("a traffic group that is not its sum");
    if (!field(traffic, "share").is_number()) fail("a share that is not a number");
  }
  for (const auto& [key, table] :
       {std::pair{"nfs_counters", &into.nfs}, std::pair{"file_counters", &into.file}}) {
    const std::string left_out = std::string(key) + "_left_out";
    if (part.contains(left_out) != options.top.has_value()) fail("no " + left_out + " with --top");
    if (options.top) {
      const json& count = field(part, left_out.c_str());
      if (!count.is_number_unsigned()) fail(left_out + " is no count");
      if (count > 0 && field(part, key).size() != *options.top) fail("counters left out for none");
    }
    std::set<std::string> names;
    std::optional<std::int64_t> before;
    for (const json& counter : field(part, key)) {
      const auto count = static_cast<std::int64_t>(count_of(field(counter, "count")));
      if (options.top && before && count > *before) fail("--top keeps counters out of rank");
      before = count;
      expect_name(field(counter, "name"));
      const std::string name = field(counter, "name").get<std::string>();
      // Names are distinct in the store; they must stay so when written.
      if (!names.insert(name).second) fail("the name \"" + name + "\" twice in one table");
      (*table)[name] += count_of(field(counter, "count"));
      if (!field(counter, "share").is_number()) fail("a share that is not a number");
      const json& procedures = field(counter, "procedures");
      if (!procedures.is_object() || procedures.size() != NFS_PROC_COUNT) {
        fail("not 18 procedures");
      }
      for (const procedure_name& procedure : NFS_PROCEDURES) {
        count_of(field(procedures, std::string(procedure.key).c_str()));
      }
    }
  }
}

// Every entry of a bucket is dated at or after its start and before its
// end, whatever its kind: so its first and last entries.
std::string bucket_holds_its_entries(const std::string& start, const std::string& end,
                                     const std::string& first_entry,
                                     const std::string& last_entry) {
  for (const std::string* entry : {&first_entry, &last_entry}) {
    if (compare_iso_times(*entry, start) < 0 || compare_iso_times(*entry, end) >= 0) {
      std::string why = "the entry " + *entry;
      return why.append(" is outside its bucket, ").append(start).append(" to ").append(end);
    }
  }
  return "";
}

// A series' count in a bucket, by its place: the three packet totals, the
// 16 categories, the two traffic groups.
std::int64_t fixed_count(const json& part, std::size_t series) {
  const char* const scopes[3] = {"network", "to_host", "dropped"};
  if (series < 3)
    return static_cast<std::int64_t>(count_of(field(field(part, "packets"), scopes[series])));
  if (series < 19) {
    return static_cast<std::int64_t>(
        count_of(field(field(part, "categories")[series - 3], "count")));
  }
  return static_cast<std::int64_t>(
      count_of(field(field(field(part, "traffic"), series == 19 ? "rpc" : "nfs"), "count")));
}

// A peak: null, or a bucket's start, count and seconds with their quotient
// for a rate.
const json& fixed_peak(const json& peaks, std::size_t series) {
  const char* const scopes[3] = {"network", "to_host", "dropped"};
  if (series < 3) return field(field(peaks, "packets"), scopes[series]);
  if (series < 19) return field(field(peaks, "categories")[series - 3], "peak");
  return field(field(peaks, "traffic"), series == 19 ? "rpc" : "nfs");
}

// Each fixed series' peak is the bucket of the highest count over seconds
// covered, the earliest on a tie, and the busiest bucket the dated one of
// the most network packets.
void check_peaks(const json& report, const export_options& options) {
  if (options.bucket == bucket_kind::log) return;
  const json& peaks = field(report, "peaks");
  for (std::size_t series = 0; series < 21; ++series) {
    const json* best = nullptr;
    __int128 best_count = 0, best_covered = 1;
    for (const json& bucket : field(report, "buckets")) {
      const std::int64_t covered = field(bucket, "covered_seconds").get<std::int64_t>();
      if (covered <= 0 || field(bucket, "start").is_null()) continue;
      const __int128 count = fixed_count(bucket, series);
      const __int128 left = count * best_covered, right = best_count * covered;
      if (best == nullptr || left > right ||
          (left == right && field(bucket, "start") < field(*best, "start"))) {
        best = &bucket;
        best_count = count;
        best_covered = covered;
      }
    }
    const json& peak = fixed_peak(peaks, series);
    if (best == nullptr) {
      if (!peak.is_null()) fail("a peak where no bucket covers time");
      continue;
    }
    if (peak.is_null() || field(peak, "start") != field(*best, "start") ||
        static_cast<__int128>(static_cast<std::int64_t>(count_of(field(peak, "count")))) !=
            best_count ||
        field(peak, "covered_seconds") != field(*best, "covered_seconds")) {
      fail("a peak that is not the bucket of the highest rate");
    }
    const double rate = static_cast<double>(static_cast<std::int64_t>(best_count)) /
                        static_cast<double>(static_cast<std::int64_t>(best_covered));
    if (field(peak, "rate") != rate) fail("a peak's rate that is not its count over its seconds");
  }
  const json* busiest = nullptr;
  for (const json& bucket : field(report, "buckets")) {
    if (field(bucket, "start").is_null()) continue;
    if (busiest == nullptr || fixed_count(bucket, 0) > fixed_count(*busiest, 0) ||
        (fixed_count(bucket, 0) == fixed_count(*busiest, 0) &&
         field(bucket, "start") < field(*busiest, "start"))) {
      busiest = &bucket;
    }
  }
  const json& found = field(report, "busiest_bucket");
  if ((busiest == nullptr) != found.is_null() ||
      (busiest != nullptr &&
       (field(found, "start") != field(*busiest, "start") ||
        count_of(field(found, "count")) != static_cast<std::uint64_t>(fixed_count(*busiest, 0))))) {
    fail("a busiest bucket that has not the most network packets");
  }
}

// The buckets given so far, by start.
using given_buckets = std::map<std::string, json>;

// With --compare, a dated bucket's comparison is the bucket given last
// that starts the duration before it, with the same series, or null where
// none was given.
void check_compared(const json& bucket, const export_options& options, given_buckets& given) {
  if (!options.compare) {
    if (bucket.contains("compared")) fail("a comparison not asked for");
    return;
  }
  if (field(bucket, "start").is_null()) return;
  const std::string start = field(bucket, "start").get<std::string>();
  const std::optional<wall_seconds> time = parse_iso_time(start);
  if (!time) fail("a bucket's start that does not parse");
  std::string earlier;
  append_iso_time(earlier, *time - *options.compare);
  const json& compared = field(bucket, "compared");
  const auto found = given.find(earlier);
  if (found == given.end()) {
    if (!compared.is_null()) fail("a comparison with a bucket never given");
  } else {
    if (compared.is_null()) fail("no comparison with a bucket given");
    if (field(compared, "start") != earlier) fail("a comparison with another bucket");
    const json& before = found->second;
    for (const char* key : {"end", "partial", "entries", "covered_seconds", "packets"}) {
      if (field(compared, key) != field(before, key)) fail("a comparison of other figures");
    }
    for (std::size_t series = 3; series < 21; ++series) {
      if (fixed_count(compared, series) != fixed_count(before, series)) {
        fail("a comparison of other figures");
      }
    }
  }
  json kept = bucket;
  kept.erase("compared");
  given[start] = std::move(kept);
}

void check_json(const std::string& text, const export_options& options) {
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) fail("the JSON does not parse");
  if (field(document, "schema_version") != 3) fail("not schema 3");
  const json& reports = field(document, "reports");
  if (!reports.is_array() || reports.empty()) fail("no reports");
  int number = 0;
  given_buckets given;
  for (const json& report : reports) {
    if (field(report, "report") != ++number) fail("reports out of order");
    expect_name(field(report, "packets_from"));
    expect_name(field(report, "packets_to"));
    expect_time(field(report, "first_date"));
    expect_time(field(report, "last_date"));
    for (const char* key : {"first_date_text", "last_date_text"}) {
      if (!field(report, key).is_null()) expect_name(field(report, key));
    }
    if (report.contains("host") == options.host.empty()) fail("a host without --host, or none");
    if (!options.host.empty()) expect_name(field(report, "host"));
    sums total;
    read_figures(report, options, total);
    if (options.bucket == bucket_kind::log) {
      if (report.contains("buckets") || report.contains("peaks")) fail("buckets not asked for");
      continue;
    }
    sums added;
    check_peaks(report, options);
    for (const json& bucket : field(report, "buckets")) {
      check_compared(bucket, options, given);
      expect_time(field(bucket, "start"));
      expect_time(field(bucket, "end"), true);
      expect_time(field(bucket, "first_entry"));
      expect_time(field(bucket, "last_entry"));
      const bool dated = !field(bucket, "start").is_null();
      if (field(bucket, "end").is_null() == dated ||
          field(bucket, "first_entry").is_null() == dated ||
          field(bucket, "last_entry").is_null() == dated) {
        fail("a bucket with some of its dates and not the others");
      }
      if (!field(bucket, "partial").is_boolean()) fail("a partial flag that is not a boolean");
      // Only buckets with a width on the clock can be partial, and an
      // entry's bucket is its date.
      if ((!dated || options.bucket == bucket_kind::entry) && field(bucket, "partial") == true) {
        fail("a partial bucket without a width");
      }
      if (dated && options.bucket == bucket_kind::entry &&
          (field(bucket, "first_entry") != field(bucket, "start") ||
           field(bucket, "last_entry") != field(bucket, "start") ||
           field(bucket, "end") != one_second_after(field(bucket, "start").get<std::string>()))) {
        fail("an entry's bucket that is not its date's second");
      }
      if (dated) {
        expect(bucket_holds_its_entries(field(bucket, "start"), field(bucket, "end"),
                                        field(bucket, "first_entry"), field(bucket, "last_entry")),
               "a bucket");
      }
      read_figures(bucket, options, added);
    }
    // A bucket shows its own top counters, not the report's.
    if (options.top) {
      added.nfs = total.nfs;
      added.file = total.file;
    }
    if (added != total)
      fail("the buckets of report " + std::to_string(number) + " do not add up to it");
  }
}

// The 32 columns of a CSV row, or of a JSON line as text, and what they
// must hold; an empty column is a missing value, and the partial flag is
// 1 or 0. CSV's text cells are guarded against formulas.
void check_row(const std::vector<std::string>& row, std::size_t number,
               const export_options& options, bool csv) {
  const std::string where = "row " + std::to_string(number);
  if (row.size() != 32) fail(where + " has " + std::to_string(row.size()) + " fields, not 32");
  const auto text = [&](const std::string& cell) {
    return csv ? check_csv_text(cell) : check_name_text(cell);
  };
  if (!row[0].empty()) expect(text(row[0]), where + ", its host");
  expect(check_count(row[1]), where + ", its report");
  for (std::size_t i : {2, 3}) {
    if (!row[i].empty()) expect(check_iso_time(row[i], i == 3), where);
  }
  expect(check_count(row[4]), where + ", its entries");
  const std::string& kind = row[5];
  static const std::set<std::string> KINDS = {
      "packets",       "category",     "traffic",  "nfs",       "file",   "peak_packets",
      "peak_category", "peak_traffic", "peak_nfs", "peak_file", "busiest"};
  if (!KINDS.contains(kind) && !(kind == "left_out" && options.top)) {
    fail(where + ": the kind \"" + kind + "\"");
  }
  if (kind == "left_out" && row[6] != "nfs" && row[6] != "file") {
    fail(where + ": left out of the table \"" + row[6] + "\"");
  }
  expect(text(row[6]), where);
  expect(check_count(row[7]), where + ", its count");
  if (kind == "left_out" && row[7].starts_with('-'))
    fail(where + ": fewer than no counter left out");
  const bool procedures = kind == "nfs" || kind == "file";
  for (std::size_t k = 8; k < 26; ++k) {
    if (!procedures && !row[k].empty())
      fail(std::string(where).append(": procedure calls in a row of ").append(kind));
    if (procedures) expect(check_count(row[k]), where + ", a procedure's calls");
  }
  for (std::size_t i : {26, 27}) {
    if (!row[i].empty()) expect(check_iso_time(row[i]), where + ", an entry's date");
  }
  if (!row[2].empty() && row[26].empty()) fail(where + ": a bucket without its entries' dates");
  // Without --bucket a report is one bucket from its first date to just
  // after its last, either of which may be unreadable, and whose dates may
  // go back in between: only its last entry is sure to be before its end.
  if (options.bucket != bucket_kind::log && !row[2].empty()) {
    expect(bucket_holds_its_entries(row[2], row[3], row[26], row[27]), where);
  }
  if (!row[3].empty() && !row[27].empty() && compare_iso_times(row[27], row[3]) >= 0) {
    fail(where + ": a last entry not before its bucket's end");
  }
  if (row[28] != "0" && row[28] != "1") fail(where + ": the partial flag \"" + row[28] + "\"");
  expect(check_count(row[29]), where + ", its covered seconds");
  if (row[29].starts_with('-')) fail(where + ": seconds covered below 0");
  // A comparison has both its count and its seconds, or neither; a peak
  // none.
  if (row[30].empty() != row[31].empty()) fail(where + ": half a comparison");
  for (std::size_t i : {30, 31}) {
    if (!row[i].empty()) expect(check_count(row[i]), where + ", its comparison");
  }
  if ((kind.starts_with("peak") || kind == "busiest") && (row[2].empty() || !row[30].empty())) {
    fail(where + ": a peak without its bucket, or with a comparison");
  }
}

void check_csv(const std::string& text, const export_options& options) {
  std::vector<std::vector<std::string>> rows;
  expect(read_csv(text, rows), "the CSV");
  std::string header = "host,report,bucket_start,bucket_end,entries,kind,name,count";
  for (const procedure_name& procedure : NFS_PROCEDURES) header += "," + std::string(procedure.key);
  header +=
      ",first_entry,last_entry,partial,covered_seconds,compared_count,compared_covered_seconds";
  if (!text.starts_with(header + "\r\n")) fail("the CSV does not start with its header");
  for (std::size_t i = 1; i < rows.size(); ++i) check_row(rows[i], i, options, true);
}

void check_jsonl(const std::string& text, const export_options& options) {
  if (!text.empty() && !text.ends_with('\n')) fail("the last JSON line has no line feed");
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size(); ++number) {
    const std::size_t feed = text.find('\n', at);
    const json row = json::parse(text.substr(at, feed - at), nullptr, false);
    at = feed + 1;
    if (!row.is_object() || row.size() != 32) fail("a JSON line that is not an object of 32 keys");
    // The same columns as a CSV row, null where that is empty.
    std::vector<std::string> columns;
    for (const char* key :
         {"host", "report", "bucket_start", "bucket_end", "entries", "kind", "name", "count"}) {
      const json& value = field(row, key);
      columns.push_back(value.is_null()     ? ""
                        : value.is_string() ? value.get<std::string>()
                                            : value.dump());
    }
    for (const procedure_name& procedure : NFS_PROCEDURES) {
      const json& value = field(row, std::string(procedure.key).c_str());
      columns.push_back(value.is_null() ? "" : value.dump());
    }
    for (const char* key : {"first_entry", "last_entry"}) {
      const json& value = field(row, key);
      if (!value.is_null() && !value.is_string()) fail("an entry's date that is not a string");
      columns.push_back(value.is_null() ? "" : value.get<std::string>());
    }
    const json& partial = field(row, "partial");
    if (!partial.is_boolean()) fail("a partial flag that is not a boolean");
    columns.emplace_back(partial == true ? "1" : "0");
    for (const char* key : {"covered_seconds", "compared_count", "compared_covered_seconds"}) {
      const json& value = field(row, key);
      if (!value.is_null() && !value.is_number_integer()) fail("a count that is not a number");
      columns.push_back(value.is_null() ? "" : value.dump());
    }
    check_row(columns, number, options, false);
  }
}

void check_html(const std::string& text, const export_options& options) {
  const page_parts parts{PAGE_HTML, {DYGRAPHS_CSS, PAGE_CSS}, {DYGRAPHS_JS, PAGE_JS}};
  std::string data_text;
  expect(check_page(text, parts, data_text), "the page");
  const json data = json::parse(data_text, nullptr, false);
  if (data.is_discarded()) fail("the page's chart data does not parse");
  const json& reports = field(data, "reports");
  std::size_t sections = 0;
  for (std::size_t at = text.find("<section class=\"report\""); at != std::string::npos;
       at = text.find("<section class=\"report\"", at + 1)) {
    ++sections;
  }
  if (reports.size() != sections) fail("the chart data and the page's sections disagree");
  const bool page_chooses = options.bucket == bucket_kind::log;
  for (const json& report : reports) {
    const json& times = field(report, "times");
    for (const json& time : times) expect_time(time);
    if (page_chooses && times.size() > chart_points::MAX_POINTS)
      fail("more points than a page has");
    for (const json& chart : field(report, "charts")) {
      const json& labels = field(chart, "labels");
      for (const json& label : labels) expect_name(label);
      const json& values = field(chart, "values");
      if (values.size() != times.size()) fail("a chart's values and times disagree");
      for (const json& row : values) {
        if (row.size() != labels.size()) fail("a chart's values and labels disagree");
      }
    }
  }
}

// The terminal view: the sequences of its colours where the screen takes
// colour, and no other control character; no line of more characters
// than the screen's columns; nothing outside ASCII where the screen is not
// UTF-8.
std::string check_text(std::string_view text, const text_screen& screen) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1B') {
      plain += text[i];
      continue;
    }
    // ESC [ digits m
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '[') ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (!screen.colour || end >= text.size() || text[end] != 'm' || text[i + 1] != '[') {
      return "an escape sequence that is no colour the screen takes, at byte " + std::to_string(i);
    }
    i = end;
  }
  if (std::string why = check_no_control(plain, false); !why.empty()) return why;
  std::size_t columns = 0;
  for (const char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    if (!screen.utf8 && byte >= 0x80) return "a byte outside ASCII";
    if (c == '\n') {
      columns = 0;
    } else if ((byte & 0xC0) != 0x80 && ++columns > screen.columns) {
      return "a line wider than the screen";
    }
  }
  return "";
}

// What every run's output must be; more where the run succeeded.
void check_output(const run_result& result, const run_setup& setup) {
  const export_options& options = setup.options;
  expect(check_utf8(result.text), "the output");
  if (options.format == export_format::text) {
    expect(check_text(result.text, setup.screen), "the view");
    return;
  }
  expect(check_no_control(result.text, options.format == export_format::csv), "the output");
  if (!result.ok) return;
  switch (options.format) {
    case export_format::json:
      check_json(result.text, options);
      break;
    case export_format::jsonl:
      check_jsonl(result.text, options);
      break;
    case export_format::csv:
      check_csv(result.text, options);
      break;
    case export_format::prom:
      expect(check_prom(result.text), "the Prometheus text");
      break;
    case export_format::html:
      check_html(result.text, options);
      break;
  }
}

// The checks must find what they are there to find: each is shown text
// that is wrong for the reason it names.
void check_the_checks() {
  auto rejects = [](const std::string& why, const char* what) {
    if (why.empty()) fail(std::string("a check takes ") + what);
  };
  rejects(check_utf8("a\xC0\x80"), "an overlong form for UTF-8");
  rejects(check_name_text("a\\b"), "a bare backslash in a name");
  rejects(check_name_text("\\xC3\\xA9"), "valid UTF-8 written as \\xNN");
  rejects(check_name_text("a\tb"), "a raw TAB in a name");
  rejects(check_name_text("a\xC2\x9B"), "a raw C1 control in a name");
  expect(check_name_text("a\\x09\\xC2\\x9B\xC2\xA0"), "a check of a name's controls");
  rejects(check_no_control("a\x1B[31m\n", false), "an ESC in the output");
  rejects(check_no_control("a\r\n", false), "a CR outside CSV");
  rejects(check_no_control("a\rb\r\n", true), "a lone CR in CSV");
  expect(check_no_control("a,b\r\nc\r\n", true), "a check of CSV's own line ends");
  text_screen narrow;
  narrow.columns = 3;
  narrow.colour = true;
  rejects(check_text("abcd\n", narrow), "a line wider than the screen");
  rejects(check_text("\x1B]0;t\x07\n", narrow), "an escape that sets a title");
  expect(check_text("\x1B[1mab\x1B[0m\n\xE2\x96\x81\n", narrow), "a check of a view");
  narrow.colour = false;
  rejects(check_text("\x1B[1mab\x1B[0m\n", narrow), "colour where the screen takes none");
  narrow.utf8 = false;
  rejects(check_text("\xE2\x96\x81\n", narrow), "a block where the screen is ASCII");
  rejects(check_csv_text("=1+2"), "a formula cell");
  rejects(check_csv_text("-1"), "a cell that begins with a minus");
  rejects(check_csv_text("'a"), "a quote that guards nothing");
  expect(check_csv_text("''a"), "a check of a name that begins with a quote");
  expect(check_csv_text("'\\x09a"), "a check of a name that begins with a TAB");
  if (one_second_after("2026-12-31T23:59:59") != "2027-01-01T00:00:00" ||
      one_second_after("9999-12-31T23:59:59") != "10000-01-01T00:00:00") {
    fail("one_second_after counts wrong");
  }
  rejects(bucket_holds_its_entries("2026-12-18T12:00:00", "2026-12-18T12:00:00",
                                   "2026-12-18T12:00:00", "2026-12-18T12:00:00"),
          "an entry at its bucket's end");
  rejects(check_iso_time("10000-01-01T00:00:00"), "the year 10000");
  rejects(check_iso_time("2026-02-29T00:00:00"), "the 29th of February 2026");
  rejects(check_count("01"), "a leading zero");
  std::vector<std::vector<std::string>> rows;
  rejects(read_csv("a,\"b\"c\r\n", rows), "text after a closing quote");
  rejects(read_csv("a,b\n", rows), "a row ended by a line feed alone");
  rejects(check_prom("m{a=\"\\x\"} 1\n"), "a label escape the format does not have");
  rejects(check_prom("# TYPE m counter\nm{a=\"x\"} 1\nm{a=\"x\"} 2\n"), "a series twice");
  rejects(check_prom("# TYPE m counter\n# TYPE n counter\nm 1\n"), "a family's lines apart");
  rejects(check_prom("m 1\n"), "a sample without a TYPE line");
  expect(
      check_prom("# HELP m A \\\\ help.\n# TYPE m counter\nm{a=\"\\\\x5C\\n\\\"\",b=\"\"} -12\n"),
      "a check of right Prometheus text");

  // A page the export writes, and the same page with what a name written
  // without its escapes would add to it.
  run_setup html;
  html.options.format = export_format::html;
  const run_result page = run(html, {"# begin\n#\nDate: Fri Dec 18 12:00:00 2026\n#\n# end\n"});
  const page_parts parts{PAGE_HTML, {DYGRAPHS_CSS, PAGE_CSS}, {DYGRAPHS_JS, PAGE_JS}};
  std::string data;
  expect(check_page(page.text, parts, data), "a check of a page the export writes");
  auto with = [&](std::string_view text) {
    std::string changed = page.text;
    changed.insert(changed.find("</main>"), text);
    return check_page(changed, parts, data);
  };
  rejects(with("<script>alert(1)</script>"), "a script more");
  rejects(with("<img src=x onerror=alert(1)>"), "a tag the template does not have");
  rejects(with("<p onclick=\"alert(1)\">"), "an attribute the template does not have");
  rejects(with("<p class=\"a\"b\">"), "a quote that ends an attribute early");
  rejects(with("a & b"), "an ampersand that starts no reference");
  rejects(with("a > b"), "a '>' in text");
}

// ---- The run's choices --------------------------------------------------------

struct choices {
  run_setup setup;
  codec codecs[2] = {codec::plain, codec::plain};
  bool halves[2] = {false, false};
  bool two_logs = false;
  std::uint8_t split = 0;
  bool repeat = false;
};

choices read_choices(const std::uint8_t* bytes) {
  static const std::array<std::optional<wall_seconds>, 16> times = [] {
    std::array<std::optional<wall_seconds>, 16> parsed;
    for (std::size_t i = 0; i < 16; ++i) {
      parsed[i] = parse_iso_time(WINDOW_TIMES[i]);
      if (!parsed[i]) fail(std::string("a window time does not parse: ") + WINDOW_TIMES[i]);
    }
    return parsed;
  }();
  choices c;
  export_options& o = c.setup.options;
  o.format = FORMATS[(bytes[0] & 7) % 6];
  c.setup.screen.colour = (bytes[4] & 32) != 0;
  c.setup.screen.utf8 = (bytes[4] & 64) == 0;
  c.setup.screen.columns = (bytes[4] & 128) != 0 ? 40 : 200;
  o.bucket = BUCKETS[(bytes[0] >> 3) & 7];
  o.files = (bytes[0] & 0x40) != 0;
  if ((bytes[0] & 0x80) != 0) o.top = TOPS[bytes[1] >> 5];
  if ((bytes[1] & 1) != 0) o.since = times[bytes[2] & 15];
  if ((bytes[1] & 2) != 0) o.until = times[bytes[2] >> 4];
  o.host = HOSTS[(bytes[1] >> 2) & 7];
  for (std::size_t i = 0; i < 2; ++i) {
    const unsigned nibble = (bytes[3] >> (4 * i)) & 15;
    c.codecs[i] = CODECS[nibble & 7];
    c.halves[i] = (nibble & 8) != 0;
  }
  c.two_logs = (bytes[4] & 1) != 0;
  c.setup.pipe_first = (bytes[4] & 2) != 0;
  c.repeat = (bytes[4] & 4) != 0;
  const wall_seconds width = bucket_width(o.bucket);
  if ((bytes[4] & 8) != 0 && width != 0 && o.format != export_format::prom) {
    o.compare = (bytes[4] & 16) != 0 && bucket_width(bucket_kind::week) % width == 0
                    ? bucket_width(bucket_kind::week)
                    : width;
    o.compare_text = std::to_string(*o.compare / 60) + "m";
  }
  c.split = bytes[5];
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  check_the_checks();
  return 0;
}

// Where two outputs part: ", from byte N: "..." instead of "..."".
std::string first_difference(const std::string& text, const std::string& expected) {
  std::size_t at = 0;
  while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
  return ", from byte " + std::to_string(at) + ": \"" + text.substr(at, 60) + "\" instead of \"" +
         expected.substr(at, 60) + "\"";
}

// The state of --state: any bytes read as one fail or, read, are written
// again as they were; and the store that the bytes read as a log fill is
// read back from its state as it was.
void check_state(std::string_view data) {
  follow_state state;
  auto stats = std::make_unique<log_stats>();
  std::uint64_t published = 0;
  if (read_state(data, state, *stats, published).empty() &&
      sealed_state(state_body(state, *stats), published) != data) {
    fail("a state read back is not written again as it was");
  }
  string_source source(data);
  line_reader in(source);
  scan_events none;
  scan_tally tally;
  reset_stats(*stats);
  scan_log(in, *stats, tally, -1, none);
  state = follow_state{};
  state.logs = {"rpcsight.log"};
  const std::string body = state_body(state, *stats);
  auto again = std::make_unique<log_stats>();
  const std::string why = read_state(sealed_state(body, 0), state, *again, published);
  if (!why.empty()) fail("the state of a log's figures is not read back: " + why);
  if (state_body(state, *again) != body) fail("the state of a log's figures reads back changed");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < HEADER_SIZE) return -1;
  const choices c = read_choices(bytes);
  std::string_view data(reinterpret_cast<const char*>(bytes) + HEADER_SIZE, size - HEADER_SIZE);

  std::string repeated;
  if (c.repeat) {
    // Many reports, or buckets, of a long log take long to write and say
    // no more than a few.
    if (c.setup.options.bucket != bucket_kind::log || data.empty() ||
        data.find(ENDLOG_LINE) != std::string_view::npos) {
      return -1;
    }
    repeated.reserve(REPEATED_SIZE + data.size());
    while (repeated.size() < REPEATED_SIZE) repeated.append(data);
    data = repeated;
  }

  // The logs as given, and whether they are only another way of giving
  // the same bytes as one plain file.
  std::vector<std::string_view> pieces = {data};
  if (c.two_logs) {
    const std::size_t at = data.size() * c.split / 255;
    pieces = {data.substr(0, at), data.substr(at)};
  }
  std::vector<std::string> logs;
  bool same_bytes = !looks_compressed(data);
  bool plain_file = pieces.size() == 1 && !c.setup.pipe_first;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    logs.push_back(given_as(pieces[i], c.codecs[i], c.halves[i]));
    if (c.codecs[i] == codec::plain && looks_compressed(pieces[i])) same_bytes = false;
    if (c.codecs[i] != codec::plain) plain_file = false;
  }

  check_state(data);
  const run_result result = run(c.setup, logs);
  check_output(result, c.setup);
  if (result.ok) {
    run_setup every_event = c.setup;
    every_event.every_event = true;
    const run_result expected = run(every_event, logs);
    if (result.text != expected.text) {
      fail("figures added up where their place changes differ from those added at every event" +
           first_difference(result.text, expected.text));
    }
  }
  if (same_bytes && !plain_file) {
    run_setup plain = c.setup;
    plain.pipe_first = false;
    const run_result expected = run(plain, {std::string(data)});
    if (!expected.ok) fail("a plain log fails: " + expected.error);
    if (!result.ok)
      fail("the logs fail where the same bytes in one plain log do not: " + result.error);
    if (result.text != expected.text) {
      fail("the logs read unlike the same bytes in one plain log" +
           first_difference(result.text, expected.text));
    }
  }
  return 0;
}
