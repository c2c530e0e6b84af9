// The end of zstd and lz4 data: the last input used up right after a frame.
#include "export/input/decoders/decoders.h"

namespace rpcsight {

decode_step frame_decoder::step(const unsigned char* in, std::size_t in_size, char* out,
                                std::size_t out_size, bool last) {
  decode_step step;
  if (in_size == 0 && last && frame_done_) {
    step.state = decoded::finished;
    return step;
  }
  const frames_step call = decode_frames(in, in_size, out, out_size);
  step = call.step;
  if (step.state != decoded::going) return step;
  frame_done_ = call.frame_done;
  if (last && step.used == in_size && frame_done_) step.state = decoded::finished;
  return step;
}

}  // namespace rpcsight
