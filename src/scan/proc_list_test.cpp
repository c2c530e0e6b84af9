// The readings of per-procedure lists against the plain rule: the portable
// reading, each build's reading of any list and each vector reading of the
// usual form, on lists cut short, random lists and lists of that form and
// near it; and each vector reading, tier by tier, on the lists it is for.
#include "scan/proc_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/avx2/proc_list_avx2.h"
#include "scan/avx512/proc_list_avx512.h"
#include "scan/cpu_builds.h"
#include "scan/test_lists.h"
#include "stats/log_stats.h"

namespace rpcsight {
namespace {

using rpcsight_test::padded_line;
using rpcsight_test::plain_proc_counts;
using proc_counts = std::array<std::uint64_t, NFS_PROC_COUNT>;

// A build's reading of any list.
struct build_reading {
  cpu_build build;
  bool (*read)(std::string_view text, proc_counts& counts);
};

const build_reading BUILD_READINGS[] = {
    {cpu_build::portable, add_proc_counts_portably},
#if defined(RPCSIGHT_VECTOR_BUILDS)
    {cpu_build::avx2, add_proc_counts_avx2},
    {cpu_build::avx512, add_proc_counts_avx512},
#endif
};

// A vector reading of lists of the usual form: all the tiers of a build, or
// one tier alone. It is for the lists of values of one to `digits` digits
// whose text "v0/v1/.../v17" is `shortest` to `longest` bytes long.
struct vector_reading {
  const char* name;
  cpu_build build;
  usual_list_reading read;
  unsigned digits;
  std::size_t shortest, longest;
};

void PrintTo(const vector_reading& reading, std::ostream* out) { *out << reading.name; }

// Eighteen values of one digit and their slashes take 35 bytes, of four
// digits 89.
#if defined(RPCSIGHT_VECTOR_BUILDS)
const vector_reading VECTOR_READINGS[] = {
    {"Avx2", cpu_build::avx2, add_usual_list_avx2, 4, 35, 89},
    {"Avx2Within64", cpu_build::avx2, add_list_within_64_avx2, 3, 35, 63},
    {"Avx2Within96", cpu_build::avx2, add_list_within_96_avx2, 4, 35, 89},
    {"Avx512", cpu_build::avx512, add_usual_list_avx512, 4, 35, 89},
    {"Avx512Within64", cpu_build::avx512, add_list_within_64_avx512, 3, 35, 63},
    {"Avx512OfFourWithin64", cpu_build::avx512, add_list_of_four_within_64_avx512, 4, 35, 63},
    {"Avx512Past64", cpu_build::avx512, add_list_past_64_avx512, 4, 64, 89},
};
#else
const std::vector<vector_reading> VECTOR_READINGS;
#endif

// A list of the given text, read by the reading of any list of every build
// this machine runs, must add what the plain rule adds, and tell whether a
// value was negative; its vector readings either agree or leave the counts
// alone.
void expect_list_read_as_plain_rule(const std::string& text, std::string_view fill) {
  SCOPED_TRACE("list: " + text);
  const padded_line list(text, fill);
  bool lowered = false;
  const proc_counts expected = plain_proc_counts(text, &lowered);
  for (const build_reading& reading : BUILD_READINGS) {
    if (reading.build > machine_reach()) continue;
    proc_counts counts{};
    ASSERT_EQ(reading.read(list, counts), lowered);
    ASSERT_EQ(counts, expected);
  }
  for (const vector_reading& reading : VECTOR_READINGS) {
    if (reading.build > machine_reach()) continue;
    SCOPED_TRACE(reading.name);
    proc_counts counts{};
    const std::string_view t = list;
    if (reading.read(t.data(), t.data() + t.size(), counts.data())) {
      ASSERT_EQ(counts, expected);
    } else {
      ASSERT_EQ(counts, proc_counts{});
    }
  }
}

TEST(AddProcCounts, ReadsListsCutShortAtTheirEnd) {
  for (const char* text :
       {"1/2/3/4/5/6/7/8/9/10/11/12/13/ 14/", "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/",
        "1005/134/015/5/638/5/8/4/5//91/99/x24/631/4/(5/", "10/20/30/40/50/60/70/80/90/100/110/",
        "10/20/30/40/50/60/70/80/90/100/110/12", "", "7"}) {
    expect_list_read_as_plain_rule(text, "/9");
  }
}

TEST(AddProcCounts, EveryReadingAgreesWithThePlainRuleOnRandomLists) {
  std::mt19937 rng(1218);
  const std::string odd = " \t-+x)(\n";
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    std::size_t values = rng() % 24;
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += '/';
      std::size_t digits = rng() % 5 == 0 ? rng() % 22 : rng() % 4;
      for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
      if (rng() % 12 == 0) text.insert(text.size() - digits, 1, odd[rng() % odd.size()]);
    }
    // Lists may be cut anywhere: by the end of the input, a NUL byte or a
    // long line's first piece.
    const char* const endings[] = {")\n", ")\n", ")\n", ")/7\n", "/", "", " ", ")"};
    text += endings[rng() % 8];
    expect_list_read_as_plain_rule(text, "/1");
  }
}

// Lists of the monitor's own form, eighteen values of one to four digits,
// some running past 64 bytes or past 128, and lists one change away from
// it, followed by padding of random bytes.
TEST(AddProcCounts, EveryReadingAgreesOnListsOfTheUsualFormAndNearIt) {
  std::mt19937 rng(2026);
  const std::string odd = " \t-+x)(/\n0123456789";
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    std::size_t values = 16 + rng() % 5;
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += '/';
      std::size_t digits = rng() % 20 == 0 ? 5 : 1 + rng() % 4;
      for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    }
    const char* const endings[] = {")\n", ")\n", ")/7\n", "/", "", " 5)", "\n", "x"};
    text += endings[rng() % 8];
    switch (rng() % 4) {
      case 0:  // a byte changed, added or taken out anywhere
        text[rng() % text.size()] = odd[rng() % odd.size()];
        break;
      case 1:
        text.insert(rng() % (text.size() + 1), 1, odd[rng() % odd.size()]);
        break;
      case 2:
        text.erase(rng() % text.size(), 1);
        break;
      default:
        break;
    }
    std::string fill;
    for (int i = 0; i < 16; ++i) fill += odd[rng() % odd.size()];
    expect_list_read_as_plain_rule(text, fill);
  }
}

// Eighteen values of one to `digits` digits, "v0/v1/.../v17", as the
// monitor writes them, and the values. How many have the most digits is
// drawn first, so that lists of every length come out.
std::string usual_list(std::mt19937& rng, unsigned digits, proc_counts& values) {
  std::vector<unsigned> lengths(NFS_PROC_COUNT);
  const std::size_t most = rng() % (NFS_PROC_COUNT + 1);
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    lengths[k] = k < most ? digits : 1 + static_cast<unsigned>(rng() % (digits - 1));
  }
  std::shuffle(lengths.begin(), lengths.end(), rng);
  std::string text;
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    std::uint64_t low = 1;
    for (unsigned d = 1; d < lengths[k]; ++d) low *= 10;
    values[k] = lengths[k] == 1 ? rng() % 10 : low + rng() % (9 * low);
    if (k > 0) text += '/';
    text += std::to_string(values[k]);
  }
  return text;
}

class VectorListReading : public testing::TestWithParam<vector_reading> {};

// Each reading adds every list it is for, exactly: one that declines them
// would leave them all to the portable reading, which only a benchmark
// would tell.
TEST_P(VectorListReading, AddsEveryListOfTheUsualFormItIsFor) {
  const vector_reading& reading = GetParam();
  if (reading.build > machine_reach()) {
    GTEST_SKIP() << "this machine lacks the instructions of the "
                 << (reading.build == cpu_build::avx2 ? "AVX2" : "AVX-512 (with VBMI2)")
                 << " build";
  }
  std::mt19937 rng(27);
  std::size_t lists_read = 0;
  for (unsigned digits : {3u, 4u}) {
    if (digits > reading.digits) continue;
    for (int round = 0; round < 3000; ++round) {
      proc_counts values;
      const std::string list = usual_list(rng, digits, values);
      if (list.size() < reading.shortest || list.size() > reading.longest) continue;
      SCOPED_TRACE("(" + list + ")");
      // As the named-counters reader hands it on, after the parenthesis,
      // with what could pass for more of it after the line.
      const padded_line line(list + ")\n", "9/");
      const std::string_view text = line;
      proc_counts counts, expected;
      for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
        counts[k] = 1000 * k;
        expected[k] = counts[k] + values[k];
      }
      ASSERT_TRUE(reading.read(text.data(), text.data() + text.size(), counts.data()));
      ASSERT_EQ(counts, expected);
      ++lists_read;
    }
  }
  // Lists of every length it is for, not a few.
  EXPECT_GE(lists_read, 500u);
}

#if defined(RPCSIGHT_VECTOR_BUILDS)
INSTANTIATE_TEST_SUITE_P(EachTier, VectorListReading, testing::ValuesIn(VECTOR_READINGS),
                         [](const testing::TestParamInfo<vector_reading>& info) {
                           return std::string(info.param.name);
                         });
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorListReading);

TEST(VectorListReadings, AreNotInThePortableBuild) {
  GTEST_SKIP() << "the portable build has no vector readings of lists";
}
#endif

}  // namespace
}  // namespace rpcsight
