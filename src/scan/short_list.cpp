/*
 * Chooses the list kernel once for the running machine and sends every later call through it. The
 * first use of kernels() builds the choice, add_short_list runs its last entry, and
 * short_list_readings hands out the same vector. Without RPCSIGHT_SHORT_LIST_AVX2 both functions
 * leave every list to the plain reading.
 */
#include "scan/short_list.h"

#include <vector>

#include "scan/short_list_avx2.h"

namespace rpcsight {

#if defined(RPCSIGHT_SHORT_LIST_AVX2)

namespace {

using short_list_kernel = bool (*)(const char*, const char*, std::uint64_t*);

struct kernel_choice {
  short_list_kernel best = nullptr;
  std::vector<short_list_reading> all;
};

kernel_choice choose_kernels() {
  __builtin_cpu_init();
  kernel_choice choice;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("popcnt")) {
    choice.all.push_back({"avx2", short_list_avx2::add_short_list_avx2});
  }
  if (!choice.all.empty()) choice.best = choice.all.back().add;
  return choice;
}

const kernel_choice& kernels() {
  static const kernel_choice choice = choose_kernels();
  return choice;
}

}  // namespace

bool add_short_list(const char* text, const char* end, std::uint64_t* counts) {
  static const short_list_kernel best = kernels().best;
  // With no usable kernel the counts stay untouched and false sends the caller to the plain
  // reading.
  return best != nullptr && best(text, end, counts);
}

const std::vector<short_list_reading>& short_list_readings() { return kernels().all; }

#else

bool add_short_list(const char*, const char*, std::uint64_t*) { return false; }

const std::vector<short_list_reading>& short_list_readings() {
  static const std::vector<short_list_reading> none;
  return none;
}

#endif

}  // namespace rpcsight
