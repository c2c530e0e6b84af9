// The rule of the seconds an entry covers, across the monitor's pauses and
// a clock that goes back (covered.h).
#include "export/model/covered.h"

namespace rpcsight {

covered_time::covered covered_time::next(wall_seconds date) {
  covered result;
  if (!last_) {
    last_ = date;
    second_ = true;
    return result;
  }
  // Dates lie within the years 1 to 9999: the difference cannot overflow.
  const std::int64_t interval = date - *last_;
  last_ = date;
  if (interval > 0) {
    const bool pause = steady_ > 0 && interval > 2 * steady_;
    result.entry = pause ? steady_ : interval;
    steady_ = interval;
  }
  if (second_) {
    result.first_known = true;
    result.first = result.entry;
    second_ = false;
  }
  return result;
}

}  // namespace rpcsight
