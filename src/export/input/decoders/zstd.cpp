// zstd: frames and skippable frames one after another, through libzstd,
// with its window bounded.
#include <zstd.h>
#include <zstd_errors.h>

#include <cstdint>
#include <memory>

#include "export/input/decoders/decoders.h"

namespace rpcsight {

namespace {

// The window of DECODER_WINDOW_LIMIT, as zstd counts it.
constexpr int ZSTD_WINDOW_LOG_LIMIT = 27;
static_assert(std::uint64_t{1} << ZSTD_WINDOW_LOG_LIMIT == DECODER_WINDOW_LIMIT);

// Concatenated and skippable frames are read as the zstd tools read them.
class zstd_decoder final : public frame_decoder {
 public:
  zstd_decoder() : context_(ZSTD_createDCtx()) {
    if (context_ != nullptr) {
      ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_LIMIT);
    }
  }
  ~zstd_decoder() override { ZSTD_freeDCtx(context_); }
  zstd_decoder(const zstd_decoder&) = delete;
  zstd_decoder& operator=(const zstd_decoder&) = delete;

 protected:
  bool ready() const override { return context_ != nullptr; }
  frames_step decode_frames(const unsigned char* in, std::size_t in_size, char* out,
                            std::size_t out_size) override {
    frames_step call;
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    call.step.used = input.pos;
    call.step.made = output.pos;
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          call.step.state = decoded::no_memory;
          break;
        case ZSTD_error_frameParameter_windowTooLarge:
          call.step.state = decoded::too_large;
          break;
        default:
          call.step.state = decoded::damaged;
          break;
      }
      return call;
    }
    // 0: a frame was decoded and all of it handed out.
    call.frame_done = result == 0;
    return call;
  }

 private:
  ZSTD_DCtx* context_;
};

}  // namespace

std::unique_ptr<log_decoder> make_zstd_decoder() { return std::make_unique<zstd_decoder>(); }

}  // namespace rpcsight
