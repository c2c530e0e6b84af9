#include "scan/machine.h"

namespace rpcsight {

namespace {

vector_reach found_reach() {
#if defined(RPCSIGHT_X86_VECTORS)
  // The compiler's answers take the system's support of the wider
  // registers into account, not only the processor's.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
      !__builtin_cpu_supports("popcnt")) {
    return vector_reach::none;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) {
    return vector_reach::avx512;
  }
  return vector_reach::avx2;
#else
  return vector_reach::none;
#endif
}

// Constant-initialized, so they hold before any other code runs, even that
// of other files' start-up. The run has one thread.
bool found = false;
vector_reach reach = vector_reach::none;

}  // namespace

vector_reach machine_reach() {
  if (!found) {
    reach = found_reach();
    found = true;
  }
  return reach;
}

}  // namespace rpcsight
