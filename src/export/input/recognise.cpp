// The magic numbers of the compressed formats, and the skippable frames
// that zstd and lz4 files may open with, looked past to the frame after
// them however long they are, within a limit.
#include "export/input/recognise.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace rpcsight {

namespace {

// One magic number. `digit_at`, where it is not -1, is a position that
// holds a digit from 1 to 9 instead of the byte written there.
struct magic {
  std::string_view bytes;
  log_format format;
  const char* name;
  const char* tool = "";
  int digit_at = -1;
  // Whether it may follow skippable frames: the frame formats that have them.
  bool framed = false;
};

using namespace std::string_view_literals;

// bzip2 has a magic number of three letters and a digit that text could
// begin with, so the first block's magic or the end-of-stream magic after
// them is part of it. The others are chosen so that no text begins with
// them: each holds a byte that is not printable, and zstd's and lz4's
// skippable frames are looked past before this table.
constexpr magic MAGICS[] = {
    {"\x1f\x8b"sv, log_format::gzip, "gzip"},
    {"\xfd\x37\x7a\x58\x5a\x00"sv, log_format::xz, "xz"},
    {"\x28\xb5\x2f\xfd"sv, log_format::zstd, "zstd", "", -1, true},
    {"BZh0\x31\x41\x59\x26\x53\x59"sv, log_format::bzip2, "bzip2", "", 3},
    {"BZh0\x17\x72\x45\x38\x50\x90"sv, log_format::bzip2, "bzip2", "", 3},
    {"\x04\x22\x4d\x18"sv, log_format::lz4, "lz4", "", -1, true},
    // Formats that are recognised, not read.
    {"\x02\x21\x4c\x18"sv, log_format::other, "lz4 legacy", "lz4 -dc", -1, true},
    {"\x1f\x9d"sv, log_format::other, "compress (.Z)", "gzip -dc"},
    {"LZIP\x01"sv, log_format::other, "lzip", "lzip -dc"},
    {"\x89LZO\x00\x0d\x0a\x1a\x0a"sv, log_format::other, "lzop", "lzop -dc"},
    // The legacy .lzma header: its usual properties byte, then the two low
    // bytes of the dictionary's size, zero for every size the tools choose.
    {"\x5d\x00\x00"sv, log_format::other, "lzma", "xz -dc"},
    {"7z\xbc\xaf\x27\x1c"sv, log_format::other, "7z", "7z x -so"},
    {"PK\x03\x04"sv, log_format::other, "zip", "unzip -p"},
    {"Rar!\x1a\x07"sv, log_format::other, "rar", "unrar p -inul"},
};

enum class match { none, partial, whole };

match matches(const magic& m, const unsigned char* bytes, std::size_t size) {
  const std::size_t n = std::min(size, m.bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool same = static_cast<int>(i) == m.digit_at
                          ? bytes[i] >= '1' && bytes[i] <= '9'
                          : bytes[i] == static_cast<unsigned char>(m.bytes[i]);
    if (!same) return match::none;
  }
  return n == m.bytes.size() ? match::whole : match::partial;
}

// A skippable frame: one of 16 magic numbers, 0x184D2A50 to 0x184D2A5F in
// little-endian order, then the size of what follows in four bytes.
constexpr std::size_t SKIPPABLE_HEADER = 8;

bool skippable_magic(const unsigned char* bytes) {
  return (bytes[0] & 0xf0) == 0x50 && bytes[1] == 0x2a && bytes[2] == 0x4d && bytes[3] == 0x18;
}

// Whether fewer than four bytes could be the start of one.
bool skippable_start(const unsigned char* bytes, std::size_t size) {
  return size < 4 && (size < 1 || (bytes[0] & 0xf0) == 0x50) && (size < 2 || bytes[1] == 0x2a) &&
         (size < 3 || bytes[2] == 0x4d);
}

// The skippable frames at the start of `head`: where the first byte after
// them is, or where it will be once the frame that runs past `size` has
// come. `whole` says that every frame is all there.
struct skipped_frames {
  std::size_t end = 0;
  bool whole = true;
};

skipped_frames skip_frames(const unsigned char* head, std::size_t size) {
  skipped_frames skipped;
  while (size - skipped.end >= 4 && skippable_magic(head + skipped.end)) {
    const std::size_t at = skipped.end;
    if (size - at < SKIPPABLE_HEADER) {
      skipped.end = at + SKIPPABLE_HEADER;
      skipped.whole = false;
      break;
    }
    const std::uint64_t length = std::uint64_t{head[at + 4]} | std::uint64_t{head[at + 5]} << 8 |
                                 std::uint64_t{head[at + 6]} << 16 |
                                 std::uint64_t{head[at + 7]} << 24;
    // Past the limit the sum is not wanted, only that it is past it.
    skipped.end = static_cast<std::size_t>(
        std::min<std::uint64_t>(at + SKIPPABLE_HEADER + length, SKIPPABLE_LIMIT + 1));
    if (skipped.end > SKIPPABLE_LIMIT) break;
    if (skipped.end > size) {
      skipped.whole = false;
      break;
    }
  }
  return skipped;
}

recognised_format zstd_after_skippable_frames() {
  recognised_format found;
  found.format = log_format::zstd;
  found.name = "zstd";
  return found;
}

}  // namespace

// magic := skippable-frame* frame-magic
recognised_format recognise(const unsigned char* head, std::size_t size, bool ended) {
  const skipped_frames skipped = skip_frames(head, size);
  const std::size_t at = skipped.end;
  recognised_format found = at > 0 ? zstd_after_skippable_frames() : recognised_format{};
  found.wanted = at + HEAD_SIZE;
  if (at > SKIPPABLE_LIMIT) {
    found.skips_too_far = true;
    return found;
  }
  if (!skipped.whole) {
    // The frame that runs on must come whole; where the log ends in it, the
    // decoder says that it was cut short.
    found.wants_more = !ended;
    return found;
  }
  bool partial = skippable_start(head + at, size - at);
  for (const magic& m : MAGICS) {
    if (at > 0 && !m.framed) continue;
    const match how = matches(m, head + at, size - at);
    if (how == match::whole) {
      found.format = m.format;
      found.name = m.name;
      found.tool = m.tool;
      return found;
    }
    partial = partial || how == match::partial;
  }
  found.wants_more = partial && !ended && size < found.wanted;
  return found;
}

}  // namespace rpcsight
