// The read and write loops that go on after a signal cuts a call short
// (descriptor_io.h).
#include "common/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace rpcsight {

ssize_t read_some(int fd, void* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Only a write of nothing reports nothing; one that takes nothing of
    // something would be tried for ever.
    if (n == 0) return EIO;
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace rpcsight
