// Each dated entry's log and date, set against those of the entry before.
#include "export/run/log_order.h"

#include <optional>

#include "export/model/dates.h"
#include "export/text/messages.h"

namespace rpcsight {

const std::string& log_order_check::path_of(std::size_t log) const {
  return log < input_.log_count() ? input_.path_of(log) : followed_;
}

// The dates are read only where the log changes, so that the check costs
// the scan next to nothing: within a log, the last date's text is kept.
void log_order_check::entry_begun(const log_stats& stats, bool dated) {
  next_.entry_begun(stats, dated);
  if (!dated) return;
  const std::uint64_t end = in_.lines_end();
  const std::size_t log = input_.log_at(end > 0 ? end - 1 : 0);
  if (dated_before_ && log != last_log_) {
    const std::optional<wall_seconds> before = parse_log_date(last_date_);
    const std::optional<wall_seconds> after = parse_log_date(*stats.end_time);
    if (before && after && *after < *before && warned_.emplace(last_log_, log).second) {
      std::string shown_before, shown_after;
      append_iso_time(shown_before, *before);
      append_iso_time(shown_after, *after);
      run_.note(dates_go_back_message(path_of(last_log_), path_of(log), shown_before, shown_after));
    }
  }
  last_date_.assign(*stats.end_time);
  dated_before_ = true;
  last_log_ = log;
}

}  // namespace rpcsight
