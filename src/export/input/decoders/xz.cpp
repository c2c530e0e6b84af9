// xz: streams one after another and the padding between them, through
// liblzma, with its memory bounded.
#include <lzma.h>

#include <cstdint>
#include <memory>

#include "export/input/decoders/decoders.h"

namespace rpcsight {

namespace {

// A dictionary of DECODER_WINDOW_LIMIT and the decoder's own state, which
// is well under a MiB.
constexpr std::uint64_t XZ_MEMORY_LIMIT = DECODER_WINDOW_LIMIT + (std::uint64_t{1} << 20);

// Concatenated streams and the padding between them are read as the xz
// tools read them.
class xz_decoder final : public log_decoder {
 public:
  xz_decoder() { ready_ = lzma_stream_decoder(&s_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK; }
  ~xz_decoder() override { lzma_end(&s_); }
  xz_decoder(const xz_decoder&) = delete;
  xz_decoder& operator=(const xz_decoder&) = delete;

 protected:
  bool ready() const override { return ready_; }
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    s_.next_in = in;
    s_.avail_in = in_size;
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = out_size;
    switch (lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN)) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: the data is cut short
        break;
      case LZMA_STREAM_END:
        step.state = decoded::finished;
        break;
      case LZMA_MEM_ERROR:
        step.state = decoded::no_memory;
        break;
      case LZMA_MEMLIMIT_ERROR:
        step.state = decoded::too_large;
        break;
      case LZMA_OPTIONS_ERROR:
        step.state = decoded::unsupported;
        break;
      default:
        step.state = decoded::damaged;
        break;
    }
    step.used = in_size - s_.avail_in;
    step.made = out_size - s_.avail_out;
    return step;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<log_decoder> make_xz_decoder() { return std::make_unique<xz_decoder>(); }

}  // namespace rpcsight
