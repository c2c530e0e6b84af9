// The builds of the scan that the program can hold, and how each is
// compiled: the portable build runs anywhere, the AVX2 and the AVX-512 builds
// where machine_reach() says the machine runs them. Every macro that turns
// vector code on or gives it its instructions is set here.
#pragma once

// SSE2 is part of every x86-64 machine, so the portable code uses it where
// the compiler has it, as the plain twin of the vector builds; a portable
// build (-DRPCSIGHT_PORTABLE) goes without, as on other machines.
#if defined(__SSE2__) && !defined(RPCSIGHT_PORTABLE)
#define RPCSIGHT_SSE2 1
#endif

// The AVX2 and the AVX-512 builds exist for x86-64 with GCC or Clang, unless
// the build is portable. Their code is compiled for the instructions of its
// own build alone, by the target attributes below, so the rest of the
// program never uses them, and it only runs where machine_reach() says so.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(RPCSIGHT_PORTABLE)
#define RPCSIGHT_VECTOR_BUILDS 1
// The bit tests on the masks of a list, shared by both vector builds.
#define RPCSIGHT_MASKS_TARGET target("bmi,popcnt")
// The AVX2 build: AVX2 with BMI1 and POPCNT.
#define RPCSIGHT_AVX2_TARGET target("avx2,bmi,popcnt")
// The AVX-512 build: also AVX-512 F, BW, VL, VBMI and VBMI2 with BMI2.
#define RPCSIGHT_AVX512_TARGET \
  target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")
#endif

namespace rpcsight {

// In the order of what they need: each build needs all that the one before
// it needs. The portable build is the code in scan/ alone; the vector builds
// add their own, in scan/avx2/ and scan/avx512/, to the same loops.
enum class cpu_build {
  portable,  // the portable code alone: any machine
  avx2,      // the AVX2 reading of lists: the instructions of RPCSIGHT_AVX2_TARGET
  avx512,    // the loop, the readers, the reading of lists and the search for
             // line feeds built for AVX-512: those of RPCSIGHT_AVX512_TARGET,
             // and a system that keeps their registers
};

// The last build this machine runs and the program holds: portable where
// the build is portable or not for x86-64.
cpu_build machine_reach();

}  // namespace rpcsight
