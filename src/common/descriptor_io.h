// Reads and writes on file descriptors that a signal does not cut short:
// a call interrupted before it moved a byte is made again, so that no
// caller ever sees EINTR. Neither allocates, so that the out-of-memory
// handler can write its message too.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace rpcsight {

// One read of at most `size` bytes from `fd`: at `offset` without moving
// the file's position, or at that position where `offset` is negative.
// What read() returns: the bytes read, 0 at the end, or -1 with errno set.
ssize_t read_some(int fd, void* buffer, std::size_t size, off_t offset = -1);

// Writes all `size` bytes of `data` to `fd`. 0 once they are written;
// otherwise the errno of the write that failed, EIO for one that took
// nothing, and what was written before it stays written.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace rpcsight
