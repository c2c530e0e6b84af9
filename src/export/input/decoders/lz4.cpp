// lz4: frames and skippable frames one after another, through the lz4
// frame library.
#include <memory>

// LZ4F_getErrorCode() is declared with the library's static part, though the
// shared library has it too.
#define LZ4F_STATIC_LINKING_ONLY
#include <lz4frame.h>

#include "export/input/decoders/decoders.h"

namespace rpcsight {

namespace {

// lz4 frames one after another and the skippable frames among them, with
// blocks of at most 4 MiB, which the format allows no larger.
class lz4_decoder final : public frame_decoder {
 public:
  lz4_decoder() {
    ready_ = !LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION));
  }
  ~lz4_decoder() override { LZ4F_freeDecompressionContext(context_); }
  lz4_decoder(const lz4_decoder&) = delete;
  lz4_decoder& operator=(const lz4_decoder&) = delete;

 protected:
  bool ready() const override { return ready_; }
  frames_step decode_frames(const unsigned char* in, std::size_t in_size, char* out,
                            std::size_t out_size) override {
    frames_step call;
    std::size_t made = out_size;
    std::size_t used = in_size;
    const std::size_t result = LZ4F_decompress(context_, out, &made, in, &used, nullptr);
    call.step.used = used;
    call.step.made = made;
    if (LZ4F_isError(result)) {
      call.step.state = LZ4F_getErrorCode(result) == LZ4F_ERROR_allocation_failed
                            ? decoded::no_memory
                            : decoded::damaged;
      return call;
    }
    // 0, as for zstd: a frame was decoded and all of it handed out.
    call.frame_done = result == 0;
    return call;
  }

 private:
  LZ4F_dctx* context_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<log_decoder> make_lz4_decoder() { return std::make_unique<lz4_decoder>(); }

}  // namespace rpcsight
