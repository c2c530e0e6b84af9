// Logs made up for tests: long, and damaged in the ways the tool must
// bear.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace rpcsight_test {

// Entries, some of them damaged: names that are prefixes of one another,
// lines without a colon or with a second one, lists of every form, lines
// longer than a piece, NULs and sections that lose their separators; about
// `size` bytes, naming up to `names` counters in each table. Dates are
// from 2026-12-18 12:00:00 on, about a minute and a half apart,
// with now and then an entry without one.
std::string damaged_log(std::mt19937& rng, std::size_t size, std::size_t names, bool dated = false);

}  // namespace rpcsight_test
