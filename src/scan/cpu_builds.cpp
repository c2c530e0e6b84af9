// Which of the builds of the scan this machine runs, from what the
// processor and the system say of themselves.
#include "scan/cpu_builds.h"

namespace rpcsight {

cpu_build machine_reach() {
#if defined(RPCSIGHT_VECTOR_BUILDS)
  // The runtime reads the processor's description once, at start-up, so
  // every call has the same answer. It takes the system's support of the
  // wider registers into account, not only the processor's.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
      !__builtin_cpu_supports("popcnt")) {
    return cpu_build::portable;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) {
    return cpu_build::avx512;
  }
  return cpu_build::avx2;
#else
  return cpu_build::portable;
#endif
}

}  // namespace rpcsight
