// gzip: members one after another, through zlib: the reading of machines
// without ISA-L, and the one the ISA-L reading must agree with.
#include <algorithm>
#include <climits>
#include <memory>

// zlib takes const input with ZLIB_CONST.
#define ZLIB_CONST
#include <zlib.h>

#include "export/input/decoders/decoders.h"

namespace rpcsight {

namespace {

// A gzip member must be followed by another member: anything else, zeros
// included, is trailing garbage, so that bytes appended to a compressed log
// are never passed over in silence.
class gzip_decoder final : public log_decoder {
 public:
  gzip_decoder() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~gzip_decoder() override {
    if (ready_) inflateEnd(&z_);
  }
  gzip_decoder(const gzip_decoder&) = delete;
  gzip_decoder& operator=(const gzip_decoder&) = delete;

 protected:
  bool ready() const override { return ready_; }
  decode_step step(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) override {
    decode_step step;
    in_size = std::min<std::size_t>(in_size, UINT_MAX);
    out_size = std::min<std::size_t>(out_size, UINT_MAX);
    z_.next_in = in;
    z_.avail_in = static_cast<uInt>(in_size);
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(out_size);
    while (z_.avail_out > 0) {
      if (after_member_) {
        if (z_.avail_in == 0) {
          if (last) step.state = decoded::finished;
          break;
        }
        if (z_.next_in[0] != 0x1f || (z_.avail_in > 1 && z_.next_in[1] != 0x8b)) {
          step.state = decoded::trailing_garbage;
          break;
        }
        // inflate() takes all the input it is given before it asks for
        // more, so a second byte not here yet is the next call's first.
        second_byte_due_ = z_.avail_in == 1;
        inflateReset(&z_);
        after_member_ = false;
      } else if (second_byte_due_ && z_.avail_in > 0) {
        if (z_.next_in[0] != 0x8b) {
          step.state = decoded::trailing_garbage;
          break;
        }
        second_byte_due_ = false;
      }
      const int result = inflate(&z_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        after_member_ = true;
      } else if (result == Z_BUF_ERROR || (result == Z_OK && z_.avail_in == 0)) {
        break;
      } else if (result != Z_OK) {
        step.state = result == Z_MEM_ERROR ? decoded::no_memory : decoded::damaged;
        break;
      }
    }
    step.used = in_size - z_.avail_in;
    step.made = out_size - z_.avail_out;
    return step;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool after_member_ = false;
  bool second_byte_due_ = false;
};

}  // namespace

std::unique_ptr<log_decoder> make_zlib_gzip_decoder() { return std::make_unique<gzip_decoder>(); }

}  // namespace rpcsight
