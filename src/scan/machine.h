// What this machine runs, found once before the run: the widest vector
// instructions the program has code for. It chooses the reading of
// per-procedure lists (proc_list.h) and the build of the scan loop
// (scanner.cpp) at once, from this one answer.
#pragma once

// The vector code exists for x86-64 builds with GCC or Clang, unless the
// portable build leaves it out. Each function of it carries the target
// attribute of its instructions, so the rest of the program never uses
// them, and only runs where machine_reach() says so.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(RPCSIGHT_PORTABLE)
#define RPCSIGHT_X86_VECTORS 1
// The instructions of the AVX-512 reading of lists and of the wide build of
// the scan loop that inlines it.
#define RPCSIGHT_AVX512_TARGET \
  target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")
#endif

namespace rpcsight {

enum class vector_reach {
  none,    // the portable code alone
  avx2,    // AVX2 with BMI1 and POPCNT
  avx512,  // also AVX-512 F, BW, VL, VBMI and VBMI2 with BMI2, and a system that keeps them
};

// Found on the first call, the same ever after.
vector_reach machine_reach();

}  // namespace rpcsight
