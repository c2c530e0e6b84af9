// The words for a log that cannot be read: its format, what went wrong, and
// the command that reads it where there is one.
#include "export/input/failure_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace rpcsight {
namespace {

// Runs a table of formats, states and log names through failure_reason() and compares whole
// sentences, so a changed space or quote fails too.
TEST(FailureReason, NamesTheFormatAndTheWayThrough) {
  const recognised_format gzip{log_format::gzip, "gzip"};
  const recognised_format zstd{log_format::zstd, "zstd"};
  const recognised_format xz{log_format::xz, "xz"};
  // Only an `other` format needs its tool here: the xz and zstd commands are written out in
  // failure_reason().
  const recognised_format lzip{log_format::other, "lzip", "lzip -dc"};
  const struct {
    recognised_format format;
    // Ignored for lzip: `other` is tested before the state, so `unsupported` does not give
    // "unsupported lzip options".
    decoded state;
    // Carries its own quotes, as it goes into the command unchanged; when empty, its leading space
    // is dropped too.
    std::string log;
    // For no_memory this is strerror()'s text for ENOMEM, which the C library words.
    std::string reason;
  } rows[] = {
      {gzip, decoded::damaged, "\"a.gz\"", "damaged gzip data"},
      {xz, decoded::unsupported, "\"a.xz\"", "unsupported xz options"},
      {gzip, decoded::trailing_garbage, "\"a.gz\"", "trailing garbage after gzip data"},
      {gzip, decoded::cut_short, "\"a.gz\"", "unexpected end of compressed data"},
      {gzip, decoded::no_memory, "\"a.gz\"", "Cannot allocate memory"},
      {zstd, decoded::too_large, "\"a.zst\"",
       "zstd window larger than 128 MiB; read it with zstd -dc --long=31 \"a.zst\" | "
       "rpcsight-export"},
      {xz, decoded::too_large, "\"a.xz\"",
       "xz dictionary larger than 128 MiB; read it with xz -dc \"a.xz\" | rpcsight-export"},
      {zstd, decoded::too_large, "",
       "zstd window larger than 128 MiB; read it with zstd -dc --long=31 | rpcsight-export"},
      {lzip, decoded::unsupported, "\"a.lz\"",
       "lzip data is not supported; read it with lzip -dc \"a.lz\" | rpcsight-export"},
  };
  for (const auto& r : rows) {
    // EXPECT_EQ does not stop the loop, so later rows are still compared after a mismatch.
    EXPECT_EQ(failure_reason(r.format, r.state, r.log), r.reason);
  }
}

}  // namespace
}  // namespace rpcsight
