// What every decoder's call comes to, whatever its format, and the choice of
// a decoder for a format.
#include "export/input/decoder.h"

#include "export/input/decoders/decoders.h"

namespace rpcsight {

decode_step log_decoder::decode(const unsigned char* in, std::size_t in_size, char* out,
                                std::size_t out_size, bool last) {
  decode_step result;
  if (ended_ == decoded::going && !ready()) ended_ = decoded::no_memory;
  if (ended_ != decoded::going) {
    result.state = ended_;
    return result;
  }
  result = step(in, in_size, out, out_size, last);
  if (result.state == decoded::going && result.used == 0 && result.made == 0) {
    if (in_size > 0) {
      result.state = decoded::damaged;
    } else if (last) {
      result.state = decoded::cut_short;
    }
  }
  ended_ = result.state;
  return result;
}

std::unique_ptr<log_decoder> make_decoder(log_format format) {
  switch (format) {
    case log_format::gzip:
#ifdef RPCSIGHT_GZIP_ISAL
      return make_isal_gzip_decoder();
#else
      return make_zlib_gzip_decoder();
#endif
    case log_format::xz:
      return make_xz_decoder();
    case log_format::zstd:
      return make_zstd_decoder();
    case log_format::bzip2:
      return make_bzip2_decoder();
    case log_format::lz4:
      return make_lz4_decoder();
    case log_format::plain:
    case log_format::other:
      break;
  }
  return nullptr;
}

decoded decode_head(log_format format, const unsigned char* head, std::size_t size) {
  const std::unique_ptr<log_decoder> decoder = make_decoder(format);
  if (decoder == nullptr) return decoded::going;
  // The head's decompressed bytes are not wanted, only what the decoder
  // says of them; a small head gives a few hundred KiB at most.
  char scratch[4096];
  for (;;) {
    const decode_step step = decoder->decode(head, size, scratch, sizeof scratch, false);
    if (step.state != decoded::going || (step.used == 0 && step.made == 0)) return step.state;
    head += step.used;
    size -= step.used;
  }
}

}  // namespace rpcsight
