// Each dated entry's log and date, set against those of the entry before.
#include "export/run/log_order.h"

#include "export/text/messages.h"

namespace rpcsight {

const std::string& log_order_check::path_of(std::size_t log) const {
  return input_ != nullptr && log < input_->log_count() ? input_->path_of(log) : followed_;
}

void log_order_check::entry_begun(const log_stats& stats, bool dated) {
  next_.entry_begun(stats, dated);
  if (!dated) return;
  const std::optional<wall_seconds> date = dates_.read(*stats.end_time);
  if (!date) return;
  const std::uint64_t end = in_.lines_end();
  const std::size_t log = input_ != nullptr ? input_->log_at(end > 0 ? end - 1 : 0) : 0;
  if (last_date_ && log != last_log_ && *date < *last_date_ &&
      warned_.emplace(last_log_, log).second) {
    std::string before, after;
    append_iso_time(before, *last_date_);
    append_iso_time(after, *date);
    run_.warn(dates_go_back_message(path_of(last_log_), path_of(log), before, after));
  }
  last_date_ = date;
  last_log_ = log;
}

}  // namespace rpcsight
