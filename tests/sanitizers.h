// Whether the tests run in a build with the address sanitizer, whose own
// bookkeeping and reserved address space rule out bounds on memory.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RPCSIGHT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RPCSIGHT_TEST_ASAN 1
#endif
#endif
