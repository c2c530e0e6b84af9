#include "export/log_input.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#define ZLIB_CONST
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace rpcsight {

namespace {

// Compressed bytes are read in blocks of the size the line reader reads
// plain ones in.
constexpr std::size_t INPUT_SIZE = std::size_t{256} * 1024;

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr unsigned char XZ_MAGIC[] = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00};
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xb5, 0x2f, 0xfd};

enum class format { plain, gzip, xz, zstd };

template <std::size_t N>
bool starts_with(const unsigned char* bytes, std::size_t size, const unsigned char (&magic)[N]) {
  return size >= N && std::memcmp(bytes, magic, N) == 0;
}

format recognised(const unsigned char* bytes, std::size_t size) {
  if (starts_with(bytes, size, GZIP_MAGIC)) return format::gzip;
  if (starts_with(bytes, size, XZ_MAGIC)) return format::xz;
  if (starts_with(bytes, size, ZSTD_MAGIC)) return format::zstd;
  return format::plain;
}

// Reads until `size` bytes or the end: a pipe may give the first bytes of a
// log a few at a time. `at` is the offset to read at without moving, or -1
// to read on.
ssize_t read_up_to(int fd, unsigned char* buffer, std::size_t size, off_t at) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = at >= 0 ? ::pread(fd, buffer + got, size - got, at + static_cast<off_t>(got))
                        : ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// What one call of a decoder came to.
enum class decoded { going, finished, damaged, unsupported, trailing_garbage, no_memory };

struct decode_step {
  std::size_t used = 0;  // input bytes taken
  std::size_t made = 0;  // output bytes written
  decoded state = decoded::going;
};

class log_decoder {
 public:
  virtual ~log_decoder() = default;
  virtual const char* name() const = 0;
  // Decompresses what it can of `in` into `out`. `last` says that nothing
  // follows `in` in the log: only then can the data be finished.
  virtual decode_step decode(const unsigned char* in, std::size_t in_size, char* out,
                             std::size_t out_size, bool last) = 0;
};

namespace {

// Concatenated members read as one, as the gzip tools read them. What
// follows a member must be another member: anything else, zeros included,
// is trailing garbage and fails the log, after every member before it has
// been handed out, so that bytes appended to a compressed log are never
// passed over in silence.
class gzip_decoder final : public log_decoder {
 public:
  gzip_decoder() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~gzip_decoder() override {
    if (ready_) inflateEnd(&z_);
  }
  gzip_decoder(const gzip_decoder&) = delete;
  gzip_decoder& operator=(const gzip_decoder&) = delete;
  const char* name() const override { return "gzip"; }

  decode_step decode(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                     bool last) override {
    decode_step step;
    if (!ready_) {
      step.state = decoded::no_memory;
      return step;
    }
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
        if (z_.next_in[0] != GZIP_MAGIC[0] || (z_.avail_in > 1 && z_.next_in[1] != GZIP_MAGIC[1])) {
          step.state = decoded::trailing_garbage;
          break;
        }
        // inflate() takes all the input it is given before it asks for
        // more, so a second byte not here yet is the next call's first.
        second_byte_due_ = z_.avail_in == 1;
        inflateReset(&z_);
        after_member_ = false;
      } else if (second_byte_due_ && z_.avail_in > 0) {
        if (z_.next_in[0] != GZIP_MAGIC[1]) {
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

// Concatenated streams and the padding between them are read as the xz
// tools read them. The memory a stream asks for is granted, as the tools
// grant it by default.
class xz_decoder final : public log_decoder {
 public:
  xz_decoder() { ready_ = lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }
  ~xz_decoder() override { lzma_end(&s_); }
  xz_decoder(const xz_decoder&) = delete;
  xz_decoder& operator=(const xz_decoder&) = delete;
  const char* name() const override { return "xz"; }

  decode_step decode(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                     bool last) override {
    decode_step step;
    if (!ready_) {
      step.state = decoded::no_memory;
      return step;
    }
    s_.next_in = in;
    s_.avail_in = in_size;
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = out_size;
    switch (lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN)) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: the caller tells a cut stream
        break;
      case LZMA_STREAM_END:
        step.state = decoded::finished;
        break;
      case LZMA_MEM_ERROR:
        step.state = decoded::no_memory;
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

// Concatenated and skippable frames are read as the zstd tools read them,
// and frames made with the largest windows are granted their memory.
class zstd_decoder final : public log_decoder {
 public:
  zstd_decoder() : context_(ZSTD_createDCtx()) {
    if (context_ != nullptr) {
      ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax,
                             ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
    }
  }
  ~zstd_decoder() override { ZSTD_freeDCtx(context_); }
  zstd_decoder(const zstd_decoder&) = delete;
  zstd_decoder& operator=(const zstd_decoder&) = delete;
  const char* name() const override { return "zstd"; }

  decode_step decode(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                     bool last) override {
    decode_step step;
    if (context_ == nullptr) {
      step.state = decoded::no_memory;
      return step;
    }
    if (in_size == 0 && last && frame_done_) {
      step.state = decoded::finished;
      return step;
    }
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    step.used = input.pos;
    step.made = output.pos;
    if (ZSTD_isError(result)) {
      step.state = ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? decoded::no_memory
                                                                             : decoded::damaged;
      return step;
    }
    // 0: a frame was decoded and all of it handed out.
    frame_done_ = result == 0;
    if (last && input.pos == input.size && frame_done_) step.state = decoded::finished;
    return step;
  }

 private:
  ZSTD_DCtx* context_;
  bool frame_done_ = false;
};

}  // namespace

log_input::log_input(std::vector<std::string> paths, int standard_input)
    : standard_input_(standard_input) {
  if (paths.empty()) paths.emplace_back("-");
  logs_.reserve(paths.size());
  for (std::string& path : paths) {
    log_file log;
    log.standard_input = path == "-";
    log.path = std::move(path);
    logs_.push_back(std::move(log));
  }
}

log_input::~log_input() {
  for (const log_file& log : logs_) {
    if (log.fd >= 0) ::close(log.fd);
  }
}

std::string log_input::described(const log_file& log) const {
  return log.standard_input ? std::string("standard input") : "\"" + log.path + "\"";
}

ssize_t log_input::fail(std::string message, int error) {
  message_ = std::move(message);
  error_ = error;
  if (progress_ != nullptr) progress_->clear();
  errno = error;
  return -1;
}

// A directory opens but cannot be read, so it is found here too, as the
// same failure as a missing log.
bool log_input::check(log_file& log, bool keep_open) {
  int fd = standard_input_;
  if (!log.standard_input) {
    fd = ::open(log.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      fail("cannot open " + described(log) + ": " + std::strerror(error), error);
      return false;
    }
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    if (!log.standard_input) ::close(fd);
    fail("cannot open " + described(log) + ": " + std::strerror(error), error);
    return false;
  }
  log.regular = S_ISREG(st.st_mode);
  log.size = static_cast<std::uint64_t>(st.st_size);
  log.device = st.st_dev;
  log.inode = st.st_ino;
  if (log.standard_input) return true;
  if (keep_open || !log.regular) {
    log.fd = fd;
  } else {
    ::close(fd);
  }
  return true;
}

bool log_input::open_all() {
  if (opened_) return error_ == 0;
  opened_ = true;
  total_known_ = true;
  std::size_t kept = 0;
  for (log_file& log : logs_) {
    if (!check(log, kept < KEPT_OPEN_LOGS)) {
      total_known_ = false;
      return false;
    }
    if (log.regular && log.fd >= 0) ++kept;
    if (log.standard_input || !log.regular) {
      total_known_ = false;
    } else {
      total_ += log.size;
    }
  }
  return true;
}

progress_figures log_input::figures() const {
  const log_file& log = logs_[std::min(current_, logs_.size() - 1)];
  progress_figures figures;
  figures.bytes_read = bytes_read_;
  figures.total = total_;
  figures.total_known = total_known_;
  figures.file = log.standard_input ? std::string_view("standard input") : log.path;
  return figures;
}

void log_input::show_progress(progress& line) { progress_ = line.enabled() ? &line : nullptr; }

// Opens the current log again if it was closed after its check, and tells
// its format from its first bytes.
bool log_input::begin_log() {
  log_file& log = logs_[current_];
  if (!log.standard_input && log.fd < 0) {
    const int fd = ::open(log.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      fail("cannot open " + described(log) + ": " + std::strerror(error), error);
      return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != log.device || st.st_ino != log.inode) {
      ::close(fd);
      fail("cannot open " + described(log) + ": replaced by another file since the run began",
           ESTALE);
      return false;
    }
    log.fd = fd;
  }
  fd_ = log.standard_input ? standard_input_ : log.fd;

  // A regular file's first bytes are read where they are without moving on,
  // so that a plain log's reads stay at the offsets the reader asks for.
  unsigned char head[PEEK_SIZE];
  const off_t at = log.regular ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  if (log.regular && at >= 0) {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  const ssize_t got = read_up_to(fd_, head, PEEK_SIZE, at);
  if (got < 0) {
    const int error = errno;
    fail("error reading " + described(log) + ": " + std::strerror(error), error);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(got);
  const std::size_t taken = at >= 0 ? 0 : size;
  bytes_read_ += taken;

  switch (recognised(head, size)) {
    case format::plain:
      std::memcpy(peeked_, head, taken);
      peeked_size_ = taken;
      peeked_given_ = 0;
      break;
    case format::gzip:
      decoder_ = std::make_unique<gzip_decoder>();
      break;
    case format::xz:
      decoder_ = std::make_unique<xz_decoder>();
      break;
    case format::zstd:
      decoder_ = std::make_unique<zstd_decoder>();
      break;
  }
  if (decoder_ != nullptr) {
    if (input_ == nullptr) input_.reset(new unsigned char[INPUT_SIZE]);
    std::memcpy(input_.get(), head, taken);
    input_begin_ = 0;
    input_end_ = taken;
    input_ended_ = false;
    decoded_all_ = false;
  }
  in_log_ = true;
  return true;
}

void log_input::end_log() {
  log_file& log = logs_[current_];
  if (log.fd >= 0) {
    ::close(log.fd);
    log.fd = -1;
  }
  fd_ = -1;
  decoder_.reset();
  peeked_size_ = peeked_given_ = 0;
  in_log_ = false;
  ++current_;
}

ssize_t log_input::read_log(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      bytes_read_ += static_cast<std::uint64_t>(n);
      return n;
    }
    const int error = errno;
    if (error != EINTR) {
      return fail("error reading " + described(logs_[current_]) + ": " + std::strerror(error),
                  error);
    }
  }
}

ssize_t log_input::read_plain(char* buffer, std::size_t size) {
  if (peeked_given_ < peeked_size_) {
    const std::size_t n = std::min(size, peeked_size_ - peeked_given_);
    std::memcpy(buffer, peeked_ + peeked_given_, n);
    peeked_given_ += n;
    return static_cast<ssize_t>(n);
  }
  return read_log(buffer, size);
}

ssize_t log_input::read_compressed(char* buffer, std::size_t size) {
  if (decoded_all_) return 0;
  for (;;) {
    if (input_begin_ == input_end_ && !input_ended_) {
      const ssize_t n = read_log(input_.get(), INPUT_SIZE);
      if (n < 0) return -1;
      input_begin_ = 0;
      input_end_ = static_cast<std::size_t>(n);
      input_ended_ = n == 0;
    }
    const decode_step step = decoder_->decode(
        input_.get() + input_begin_, input_end_ - input_begin_, buffer, size, input_ended_);
    input_begin_ += step.used;
    const ssize_t made = static_cast<ssize_t>(step.made);
    if (step.state == decoded::finished) {
      decoded_all_ = true;
      return made;
    }
    std::string reason;
    switch (step.state) {
      case decoded::damaged:
        reason = std::string("damaged ") + decoder_->name() + " data";
        break;
      case decoded::unsupported:
        reason = std::string("unsupported ") + decoder_->name() + " options";
        break;
      case decoded::trailing_garbage:
        reason = std::string("trailing garbage after ") + decoder_->name() + " data";
        break;
      case decoded::no_memory:
        reason = std::strerror(ENOMEM);
        break;
      default:
        if (made > 0) return made;
        // A decoder that neither takes nor gives when it may is stuck: at
        // the end of the log its data was cut short, and before it the
        // data cannot go on.
        if (step.used == 0 && input_ended_ && input_begin_ == input_end_) {
          reason = "unexpected end of compressed data";
        } else if (step.used == 0 && input_begin_ < input_end_) {
          reason = std::string("damaged ") + decoder_->name() + " data";
        }
        break;
    }
    if (!reason.empty()) {
      const int error = step.state == decoded::no_memory ? ENOMEM : EIO;
      fail("error reading " + described(logs_[current_]) + ": " + reason, error);
      // The bytes decompressed before the failure are still the log's.
      return made > 0 ? made : -1;
    }
  }
}

ssize_t log_input::read(char* buffer, std::size_t size) {
  if (error_ != 0) {
    errno = error_;
    return -1;
  }
  if (size == 0) return 0;
  if (!open_all()) return -1;
  for (;;) {
    if (current_ == logs_.size()) {
      if (progress_ != nullptr) progress_->clear();
      return 0;
    }
    if (!in_log_ && !begin_log()) return -1;
    const ssize_t n =
        decoder_ != nullptr ? read_compressed(buffer, size) : read_plain(buffer, size);
    if (n > 0) {
      if (progress_ != nullptr && error_ == 0) progress_->update(figures());
      return n;
    }
    if (n < 0) return -1;
    end_log();
  }
}

}  // namespace rpcsight
