// How the page writes its figures for people to read: rates per second
// and shares in a few digits, spans of time in words and the start of a
// bucket as its width calls for. The data that the charts draw from keeps
// the exact figures; these are for the cards and tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "export/model/dates.h"

namespace rpcsight {

// A rate per second, grouped by thousands: "2,706" from 100 up, "52.9",
// "1.97", "0.0347" below; "–" for none.
std::string rate_text(std::optional<double> rate);

// A share in per cent: "49.4%", "0.07%", "<0.01%", "0%".
std::string percent_text(double share);

// A number of seconds in its two largest units: "14 days", "1 day 2
// hours", "5 minutes 30 seconds", "0 seconds".
std::string duration_text(std::int64_t seconds);

// The start of a bucket of `kind`, as precisely as its width needs:
// "2026-12-19" for a day or a week, "2026-12" for a month, "2026-12-19
// 03:00" for minutes and hours, "2026-12-19 03:20:10" for an entry.
std::string bucket_start_text(wall_seconds start, bucket_kind kind);

// What a bucket of `kind` is called: "hour", "day", "5 minutes", "entry".
std::string bucket_name(bucket_kind kind);

}  // namespace rpcsight
