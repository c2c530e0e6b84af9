// The five decoders, each in a file of its own named for its format (and
// gzip's two readings in two), and what the two frame formats, zstd and
// lz4, share: make_decoder() is how the rest of the export gets one.
#pragma once

#include <cstddef>
#include <memory>

#include "export/input/decoder.h"

namespace rpcsight {

// gzip has two readings, which give the same bytes and the same verdicts:
// zlib's, and ISA-L's, about three times as fast, built where the build
// found the library. make_decoder() gives the build's own.
std::unique_ptr<log_decoder> make_zlib_gzip_decoder();
std::unique_ptr<log_decoder> make_isal_gzip_decoder();

std::unique_ptr<log_decoder> make_xz_decoder();
std::unique_ptr<log_decoder> make_zstd_decoder();
std::unique_ptr<log_decoder> make_bzip2_decoder();
std::unique_ptr<log_decoder> make_lz4_decoder();

// zstd and lz4 data are frames one after another, and each call of their
// library says whether it has just handed out all of a frame: the data is
// finished where the last input ends there.
class frame_decoder : public log_decoder {
 protected:
  // One call of the library.
  struct frames_step {
    decode_step step;  // its state other than `going` only where the call failed
    // A frame was decoded and all of it handed out.
    bool frame_done = false;
  };
  virtual frames_step decode_frames(const unsigned char* in, std::size_t in_size, char* out,
                                    std::size_t out_size) = 0;

 private:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) final;

  bool frame_done_ = false;
};

}  // namespace rpcsight
