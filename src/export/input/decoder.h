// A decoder for each compressed format the export reads: gzip, xz, zstd,
// bzip2 and lz4. A decoder turns bytes in memory into bytes in memory and
// knows nothing of files, so a test or a fuzzer feeds it as the input does.
//
// Each decoder reads what its format's own tool reads by default: gzip
// members, xz streams with their padding, zstd frames, bzip2 streams and
// lz4 frames one after another, skippable frames among them. Its memory is
// bounded: a zstd window or an xz dictionary over DECODER_WINDOW_LIMIT is
// refused, not granted, and the other formats need a few MiB at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "export/input/recognise.h"

namespace rpcsight {

// The largest zstd window and xz dictionary a decoder is given memory for:
// the zstd tool's own default limit, which it leaves only with --long or
// --memory.
inline constexpr std::uint64_t DECODER_WINDOW_LIMIT = std::uint64_t{128} << 20;

// What one call of a decoder came to.
enum class decoded {
  going,
  finished,
  damaged,
  unsupported,       // options of the format that its library does not know
  trailing_garbage,  // after the last member, bytes that begin none
  cut_short,         // the data ends before its end mark
  too_large,         // a window over DECODER_WINDOW_LIMIT
  no_memory,
};

struct decode_step {
  std::size_t used = 0;  // input bytes taken
  std::size_t made = 0;  // output bytes written
  decoded state = decoded::going;
};

class log_decoder {
 public:
  virtual ~log_decoder() = default;

  // Decompresses what it can of `in` into `out`, which must have room for
  // a byte at least. `last` says that nothing follows `in`: only then can
  // the data be finished, or found cut short. A decoder that neither takes
  // nor gives while it may is stuck: on damaged data before the end, on
  // data cut short at it. After a state other than `going`, the decoder
  // gives nothing more.
  decode_step decode(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                     bool last);

 protected:
  // Whether the library could make the decoder's state. One that could not
  // is out of memory from its first call on, before step() is called.
  virtual bool ready() const { return true; }
  // What decode() does once the decoder is known to be going.
  virtual decode_step step(const unsigned char* in, std::size_t in_size, char* out,
                           std::size_t out_size, bool last) = 0;

 private:
  decoded ended_ = decoded::going;
};

// A fresh decoder for gzip, xz, zstd, bzip2 or lz4; none for plain text and
// other formats.
std::unique_ptr<log_decoder> make_decoder(log_format format);

// What a decoder comes to on `head` alone, the log's first bytes: `going`
// where nothing is wrong with them so far. So that a log that cannot be
// read at all is found before anything is read.
decoded decode_head(log_format format, const unsigned char* head, std::size_t size);

}  // namespace rpcsight
