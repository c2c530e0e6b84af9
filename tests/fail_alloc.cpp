// A library to preload into the program under test: from the Nth
// allocation on (N from the environment variable FAIL_ALLOC_FROM, counted
// from 1), every malloc, calloc, realloc and aligned allocation fails as it
// does when memory runs out. Without the variable nothing fails.
// The allocator's own names are reserved ones, and its parameters are
// named as the C library names them nowhere else: the checks of ordinary
// code do not apply.
// NOLINTBEGIN
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

long fail_from = -1;  // -1: not read yet; 0: never
long made = 0;

bool this_one_fails() {
  if (fail_from < 0) {
    // getenv takes no memory.
    const char* text = std::getenv("FAIL_ALLOC_FROM");
    fail_from = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  }
  ++made;
  if (fail_from > 0 && made >= fail_from) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return this_one_fails() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return this_one_fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  return this_one_fails() ? nullptr : __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return this_one_fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
// NOLINTEND
