// The format a log is in, told by its first bytes, not by its name, so
// that a renamed or piped log reads the same: plain text, one of the
// compressed formats the export reads (gzip, xz, zstd, bzip2 and lz4), or
// one it recognises but does not read.
#pragma once

#include <cstddef>

namespace rpcsight {

enum class log_format { plain, gzip, xz, zstd, bzip2, lz4, other };

// The first bytes that recognise() looks at past the skippable frames, if
// any: more than any magic number holds.
inline constexpr std::size_t HEAD_SIZE = 64;

// The most bytes of skippable frames that recognise() looks past, however
// many frames they are: a log whose skippable frames run on further is
// refused rather than held in memory that far.
inline constexpr std::size_t SKIPPABLE_LIMIT = std::size_t{1} << 20;

struct recognised_format {
  log_format format = log_format::plain;
  // "gzip", "xz" and so on; for `other`, the format the bytes are in.
  const char* name = "";
  // For `other`: the command that writes the log decompressed to standard
  // output.
  const char* tool = "";
  // The bytes so far are the start of a magic number, or of skippable
  // frames, and more of them would tell: read on, unless the log has ended,
  // until there are `wanted` bytes.
  bool wants_more = false;
  std::size_t wanted = HEAD_SIZE;
  // The skippable frames run on past SKIPPABLE_LIMIT.
  bool skips_too_far = false;
};

// The format of a log that begins with `head`. `ended` says that no more
// bytes are to come. Anything that does not open with a known magic number
// is plain text.
//
// A zstd or lz4 file may open with skippable frames, of any length within
// SKIPPABLE_LIMIT: the format is that of the first frame after them, and
// zstd where the log ends first or no frame of either follows, as the zstd
// decoder then tells what is wrong.
recognised_format recognise(const unsigned char* head, std::size_t size, bool ended);

}  // namespace rpcsight
