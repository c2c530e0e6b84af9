// The seconds of the clock that a log's entries cover, by the dates the
// log gives them. The monitor writes an entry at the end of each measuring
// interval, so an entry covers the interval from the dated entry before
// it, in the same log, to its own date. Its counts over those seconds are
// its rates, and a bucket's are its counts over the seconds its entries
// cover, whether the log fills the bucket or not.
//
// The edges and the gaps of a log:
// - The first dated entry of a log has no entry before it: it covers as
//   long as the interval after it, as the monitor measures at a steady
//   pace. A lone entry covers nothing.
// - An interval of zero or less (the clock stood still or went back)
//   covers nothing.
// - An interval longer than twice the last interval before it that was
//   longer than zero is a pause of the monitor: the entry after it covers
//   one interval of that last length, and the pause itself is covered by
//   no entry. So a monitor that stopped does not spread the counts of its
//   first interval back over the time it stood.
// Entries without a readable date cover nothing, and are passed over.
#pragma once

#include <cstdint>
#include <optional>

#include "export/model/dates.h"

namespace rpcsight {

class covered_time {
 public:
  struct covered {
    // The seconds the entry covers.
    std::int64_t entry = 0;
    // What the log's first dated entry covers, which only its second
    // tells: then `first_known`, and once only.
    bool first_known = false;
    std::int64_t first = 0;
  };

  // The next dated entry of the log, at `date`.
  covered next(wall_seconds date);
  // A start-of-log marker: the next dated entry is a log's first.
  void clear() { *this = covered_time(); }

 private:
  std::optional<wall_seconds> last_;
  // The last interval longer than zero, 0 before there is one.
  std::int64_t steady_ = 0;
  bool second_ = false;  // the next entry is the log's second
};

}  // namespace rpcsight
