// The format a log is in, told by its first bytes, not by its name, so
// that a renamed or piped log reads the same: plain text, one of the
// compressed formats the export reads (gzip, xz, zstd, bzip2 and lz4), or
// one it recognises but does not read.
#pragma once

#include <cstddef>

namespace rpcsight {

enum class log_format { plain, gzip, xz, zstd, bzip2, lz4, other };

// The most first bytes that recognise() looks at.
inline constexpr std::size_t HEAD_SIZE = 64;

struct recognised_format {
  log_format format = log_format::plain;
  // "gzip", "xz" and so on; for `other`, the format the bytes are in.
  const char* name = "";
  // For `other`: the command that writes the log decompressed to standard
  // output.
  const char* tool = "";
  // The bytes so far are the start of a magic number, and more of them
  // would tell whether it is one: read on, unless the log has ended.
  bool wants_more = false;
};

// The format of a log that begins with `head`. `complete` says that no
// more bytes are to come: the log has ended, or HEAD_SIZE bytes are there.
// Anything that does not open with a known magic number is plain text.
//
// A zstd or lz4 file may open with skippable frames; these are passed over
// to the frame after them, and taken for zstd where it lies beyond the head.
recognised_format recognise(const unsigned char* head, std::size_t size, bool complete);

}  // namespace rpcsight
