// The logs opened and checked before anything is read, then read one after
// another, each plain or through its decoder, within a budget of
// descriptors.
#include "export/input/log_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "common/descriptor_io.h"
#include "export/input/failure_reason.h"
#include "export/text/messages.h"

namespace rpcsight {

namespace {

// Compressed bytes are read in blocks of 64 KiB: few reads for a lot of
// text, and small enough that the block, the decoder's state and the text
// it makes stay in the processor's cache together: gzip through ISA-L
// reads some 5% faster so than in blocks of 256 KiB.
constexpr std::size_t INPUT_SIZE = std::size_t{64} * 1024;

// How many descriptors the process may still open, counted up to `enough`.
// The limit bounds descriptor numbers: a new descriptor is the lowest free
// one below it, and there is none once all below it are in use. poll()
// marks each free one without waiting, a few hundred a call from the lowest
// up, and needs no /proc; the count stops once there are enough.
std::size_t free_descriptors(std::size_t enough) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(limit.rlim_cur, INT_MAX);
  constexpr std::size_t CHUNK = 256;
  pollfd fds[CHUNK];
  std::size_t free = 0;
  for (std::uint64_t first = 0; first < end && free < enough; first += CHUNK) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, end - first));
    for (std::size_t i = 0; i < n; ++i) fds[i] = pollfd{static_cast<int>(first + i), 0, 0};
    int result;
    do {
      result = ::poll(fds, n, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      if ((fds[i].revents & POLLNVAL) != 0) ++free;
    }
  }
  return std::min(free, enough);
}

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

ssize_t log_input::fail(std::string message, int error) {
  message_ = std::move(message);
  error_ = error;
  if (progress_ != nullptr) progress_->clear();
  errno = error;
  return -1;
}

ssize_t log_input::fail_reading(const log_file& log, const recognised_format& format,
                                decoded state) {
  int error = EIO;
  if (state == decoded::no_memory) error = ENOMEM;
  if (state == decoded::too_large || format.format == log_format::other || format.skips_too_far) {
    error = ENOTSUP;
  }
  return fail(
      reading_error_message(
          log.path, failure_reason(format, state, log.standard_input ? "" : log_named(log.path))),
      error);
}

// Opens a log, or takes standard input, and finds what kind of file it is.
// A directory opens but cannot be read, so it fails here as a missing log
// does. A log opened `again`, when its turn comes after it was closed, must
// still be the file that was checked. -1 once the failure is told.
int log_input::open_log(log_file& log, bool again) {
  int fd = log.standard_input ? standard_input_ : ::open(log.path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  const char* reason = nullptr;
  struct stat st;
  if (error == 0 && ::fstat(fd, &st) != 0) {
    error = errno;
  } else if (error == 0 && S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (error == 0 && again && (st.st_dev != log.device || st.st_ino != log.inode)) {
    error = ESTALE;
    reason = "replaced by another file since the run began";
  }
  if (error != 0) {
    if (fd >= 0 && !log.standard_input) ::close(fd);
    fail(cannot_open_message(log.path, reason != nullptr ? reason : std::strerror(error)), error);
    return -1;
  }
  if (!again) {
    log.regular = S_ISREG(st.st_mode);
    log.size = static_cast<std::uint64_t>(st.st_size);
    log.device = st.st_dev;
    log.inode = st.st_ino;
  }
  return fd;
}

// Reads a log's first bytes until they tell its format. A regular file's
// are read where they stand without moving on, so that a plain log's reads
// stay at the offsets the reader asks for. A pipe's are taken as they come
// and only until they tell, since its writer may pause after a line shorter
// than a magic number. With `look_only`, a log whose bytes would be taken
// is left alone and counts as plain.
bool log_input::read_head(const log_file& log, int fd, bool look_only, log_head& head) {
  head.size = 0;
  head.taken = false;
  head.format = recognised_format{};
  const off_t at = log.regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (at < 0 && look_only) return true;
  head.taken = at < 0;
  for (;;) {
    if (head.bytes.size() < head.format.wanted) head.bytes.resize(head.format.wanted);
    unsigned char* const end = head.bytes.data() + head.size;
    const std::size_t room = head.format.wanted - head.size;
    const ssize_t n =
        read_some(fd, end, room, head.taken ? -1 : at + static_cast<off_t>(head.size));
    if (n < 0) {
      const int error = errno;
      fail(reading_error_message(log.path, std::strerror(error)), error);
      return false;
    }
    head.size += static_cast<std::size_t>(n);
    if (head.taken) bytes_read_ += static_cast<std::uint64_t>(n);
    head.format = recognise(head.bytes.data(), head.size, n == 0);
    if (!head.format.wants_more) return true;
  }
}

// Fails a log that cannot be read at all: one in a format that is
// recognised but not read, one whose skippable frames run on too far, and
// one whose first frame asks for a window over the decoders' limit.
bool log_input::readable(const log_file& log, const log_head& head) {
  if (head.format.format == log_format::other || head.format.skips_too_far) {
    fail_reading(log, head.format, decoded::unsupported);
    return false;
  }
  const decoded state = decode_head(head.format.format, head.bytes.data(), head.size);
  if (state != decoded::too_large) return true;
  fail_reading(log, head.format, state);
  return false;
}

// Closes the last regular log kept open before logs_[before], so that a log
// that must stay open has a descriptor within the budget.
void log_input::release_last_kept(std::size_t before) {
  for (std::size_t i = before; i-- > 0;) {
    log_file& log = logs_[i];
    if (log.regular && log.fd >= 0) {
      ::close(log.fd);
      log.fd = -1;
      return;
    }
  }
}

bool log_input::open_all() {
  if (opened_) return error_ == 0;
  opened_ = true;
  total_known_ = true;
  // The descriptors the logs may keep open.
  const std::size_t free = free_descriptors(logs_.size() + DESCRIPTORS_LEFT_FREE);
  std::size_t descriptors = free > DESCRIPTORS_LEFT_FREE ? free - DESCRIPTORS_LEFT_FREE : 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < logs_.size(); ++i) {
    log_file& log = logs_[i];
    const int fd = open_log(log, false);
    bool good = fd >= 0;
    if (good && log.regular) {
      log_head head;
      good = read_head(log, fd, true, head) && readable(log, head);
      if (!good && !log.standard_input) ::close(fd);
    }
    if (!good) {
      total_known_ = false;
      return false;
    }
    if (log.standard_input) {
      // Not the input's to keep or close.
    } else if (!log.regular) {
      if (descriptors > 0) {
        --descriptors;
      } else {
        release_last_kept(i);
      }
      log.fd = fd;
    } else if (kept < KEPT_OPEN_LOGS && descriptors > 0) {
      --descriptors;
      ++kept;
      log.fd = fd;
    } else {
      ::close(fd);
    }
    if (log.standard_input || !log.regular) {
      total_known_ = false;
    } else {
      total_ += log.size;
    }
  }
  // The first log is begun here whatever it is, so that it too fails
  // before anything is written where it cannot be read; a pipe's first
  // bytes are taken now and handed out first.
  return logs_.front().regular || begin_log();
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

void log_input::show_progress(progress_meter& line) {
  progress_ = line.enabled() ? &line : nullptr;
}

// Opens the current log again if it was closed after its check, and tells
// its format from its first bytes.
bool log_input::begin_log() {
  log_file& log = logs_[current_];
  if (!log.standard_input && log.fd < 0) {
    const int fd = open_log(log, true);
    if (fd < 0) return false;
    log.fd = fd;
  }
  fd_ = log.standard_input ? standard_input_ : log.fd;
  log.stream_start = handed_out_;
  if (tally_ != nullptr) {
    recognised_before_ = tally_->recognised;
    began_in_section_ = tally_->in_section;
  }
  if (log.regular) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!read_head(log, fd_, false, head_) || !readable(log, head_)) return false;
  head_given_ = 0;
  if (head_.format.format != log_format::plain) {
    decoder_ = make_decoder(head_.format.format);
    if (input_ == nullptr) input_.reset(new unsigned char[INPUT_SIZE]);
    input_begin_ = 0;
    input_end_ = 0;
    input_ended_ = false;
    decoded_all_ = false;
  }
  in_log_ = true;
  return true;
}

// The reader asks for more only once it has handed out every whole line it
// holds, and the scanner has read them all: the tally now holds the log's
// lines but the last, if that has no line feed.
bool log_input::judged_a_log() {
  const log_file& log = logs_[current_];
  if (tally_ == nullptr || handed_out_ == log.stream_start || began_in_section_ ||
      tally_->recognised != recognised_before_) {
    return true;
  }
  fail(reading_error_message(log.path, "not a monitor log"), EBADMSG);
  return false;
}

std::size_t log_input::log_at(std::uint64_t offset) const {
  // Most often the byte is one of the log being read.
  if (current_ == logs_.size()) {
    if (offset >= handed_out_) return logs_.size();
  } else if (offset >= logs_[current_].stream_start) {
    return current_;
  }
  // Logs not begun yet start at UINT64_MAX, so the starts never go down.
  const auto after =
      std::upper_bound(logs_.begin(), logs_.end(), offset,
                       [](std::uint64_t at, const log_file& log) { return at < log.stream_start; });
  return after == logs_.begin() ? 0 : static_cast<std::size_t>(after - logs_.begin()) - 1;
}

void log_input::end_log() {
  log_file& log = logs_[current_];
  if (log.fd >= 0) {
    ::close(log.fd);
    log.fd = -1;
  }
  fd_ = -1;
  decoder_.reset();
  head_.size = 0;
  head_.taken = false;
  head_given_ = 0;
  in_log_ = false;
  ++current_;
}

ssize_t log_input::read_log(void* buffer, std::size_t size) {
  const ssize_t n = read_some(fd_, buffer, size);
  if (n < 0) {
    const int error = errno;
    return fail(reading_error_message(logs_[current_].path, std::strerror(error)), error);
  }
  bytes_read_ += static_cast<std::uint64_t>(n);
  return n;
}

ssize_t log_input::read_plain(char* buffer, std::size_t size) {
  if (head_.taken && head_given_ < head_.size) {
    const std::size_t n = std::min(size, head_.size - head_given_);
    std::memcpy(buffer, head_.bytes.data() + head_given_, n);
    head_given_ += n;
    return static_cast<ssize_t>(n);
  }
  return read_log(buffer, size);
}

// The compressed bytes that come next: those of the head that were taken
// first, then the log's own.
ssize_t log_input::read_input() {
  if (head_.taken && head_given_ < head_.size) {
    const std::size_t n = std::min(INPUT_SIZE, head_.size - head_given_);
    std::memcpy(input_.get(), head_.bytes.data() + head_given_, n);
    head_given_ += n;
    return static_cast<ssize_t>(n);
  }
  return read_log(input_.get(), INPUT_SIZE);
}

ssize_t log_input::read_compressed(char* buffer, std::size_t size) {
  if (decoded_all_) return 0;
  for (;;) {
    if (input_begin_ == input_end_ && !input_ended_) {
      const ssize_t n = read_input();
      if (n < 0) return -1;
      input_begin_ = 0;
      input_end_ = static_cast<std::size_t>(n);
      input_ended_ = n == 0;
    }
    const decode_step step = decoder_->decode(
        input_.get() + input_begin_, input_end_ - input_begin_, buffer, size, input_ended_);
    input_begin_ += step.used;
    const ssize_t made = static_cast<ssize_t>(step.made);
    if (step.state == decoded::going) {
      if (made > 0) return made;
      continue;
    }
    if (step.state == decoded::finished) {
      decoded_all_ = true;
      return made;
    }
    fail_reading(logs_[current_], head_.format, step.state);
    // The bytes decompressed before the failure are still the log's.
    return made > 0 ? made : -1;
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
      handed_out_ += static_cast<std::uint64_t>(n);
      if (progress_ != nullptr && error_ == 0) progress_->update(figures());
      return n;
    }
    if (n < 0 || !judged_a_log()) return -1;
    end_log();
  }
}

}  // namespace rpcsight
