// What every writer shares: the choice of the named counters a table shows.
#include "export/write/writer.h"

namespace rpcsight {

const std::vector<std::size_t>& export_writer::shown_slots(
    const named_figures& table, const std::function<bool(std::size_t)>& keep) const {
  left_out_ = select_slots(table, settings_.top, shown_, keep) - shown_.size();
  return shown_;
}

}  // namespace rpcsight
