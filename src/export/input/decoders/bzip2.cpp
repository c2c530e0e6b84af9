// bzip2: streams one after another, through libbz2.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "export/input/decoders/decoders.h"

namespace rpcsight {

namespace {

// bzip2 streams one after another, as parallel compressors write them and
// `cat` makes them; what follows a stream must be another one, as for gzip.
// The decoder takes at most about 4 MiB, for blocks of the largest size.
class bzip2_decoder final : public log_decoder {
 public:
  bzip2_decoder() { ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
  ~bzip2_decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }
  bzip2_decoder(const bzip2_decoder&) = delete;
  bzip2_decoder& operator=(const bzip2_decoder&) = delete;

 protected:
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    in_size = std::min<std::size_t>(in_size, UINT_MAX);
    out_size = std::min<std::size_t>(out_size, UINT_MAX);
    const char* next_in = reinterpret_cast<const char*>(in);
    unsigned avail_in = static_cast<unsigned>(in_size);
    char* next_out = out;
    unsigned avail_out = static_cast<unsigned>(out_size);
    while (avail_out > 0) {
      if (after_stream_) {
        if (avail_in == 0) {
          if (last) step.state = decoded::finished;
          break;
        }
        BZ2_bzDecompressEnd(&s_);
        s_ = bz_stream{};
        ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
        after_stream_ = false;
        later_stream_ = true;
      }
      if (!ready_) {
        step.state = decoded::no_memory;
        break;
      }
      // The library's pointers are not const, though it only reads there.
      s_.next_in = const_cast<char*>(next_in);
      s_.avail_in = avail_in;
      s_.next_out = next_out;
      s_.avail_out = avail_out;
      const int result = BZ2_bzDecompress(&s_);
      const bool moved = s_.avail_in != avail_in || s_.avail_out != avail_out;
      next_in = s_.next_in;
      avail_in = s_.avail_in;
      next_out = s_.next_out;
      avail_out = s_.avail_out;
      if (result == BZ_STREAM_END) {
        after_stream_ = true;
      } else if (result == BZ_DATA_ERROR_MAGIC && later_stream_) {
        step.state = decoded::trailing_garbage;
        break;
      } else if (result == BZ_MEM_ERROR) {
        step.state = decoded::no_memory;
        break;
      } else if (result != BZ_OK) {
        step.state = decoded::damaged;
        break;
      } else if (avail_in == 0 || !moved) {
        break;
      }
    }
    step.used = in_size - avail_in;
    step.made = out_size - avail_out;
    return step;
  }

 private:
  bz_stream s_{};
  bool ready_ = false;
  bool after_stream_ = false;
  bool later_stream_ = false;
};

}  // namespace

std::unique_ptr<log_decoder> make_bzip2_decoder() { return std::make_unique<bzip2_decoder>(); }

}  // namespace rpcsight
