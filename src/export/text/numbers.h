// Counts, shares and rates as the export's formats write them: a count as
// the report prints it, or grouped by thousands for the page, and a share
// or a rate in as few digits as keep it exact; and a size of the logs as
// the progress line shows it.
#pragma once

#include <cstdint>
#include <string>

namespace rpcsight {

// How a count is written: `plain` as the report prints it, a signed 64-bit
// decimal ("-1234567"), and `grouped` with a comma between every three
// digits as well ("-1,234,567"), for the page.
enum class count_style { plain, grouped };
void append_count(std::string& out, std::uint64_t count, count_style style = count_style::plain);
// The same as a text of its own.
std::string count_text(std::uint64_t count, count_style style = count_style::plain);
// A share in per cent, in as few digits as tell the single precision value
// apart from any other; whole numbers past 2^23 in full.
void append_share(std::string& out, float share);

// A rate per second in as few digits as tell the double precision value
// apart from any other, as JSON reads a number: "12.5", "0.1", "1e+21".
void append_rate(std::string& out, double rate);

// A byte count in decimal units, with one decimal below ten, as the
// progress line shows it: "512 B", "1.2 GB", "180 MB".
std::string format_size(std::uint64_t bytes);

}  // namespace rpcsight
