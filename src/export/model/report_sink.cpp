// The rule that judges a report's first and last buckets partial
// (report_sink.h).
#include "export/model/report_sink.h"

namespace rpcsight {

bool begins_inside(const entry_edges& edges, wall_seconds start) {
  if (!edges.first || !edges.second) return true;
  return *edges.first - (*edges.second - *edges.first) >= start;
}

bool ends_inside(const entry_edges& edges, wall_seconds end) {
  if (!edges.last || !edges.before_last) return true;
  return *edges.last + (*edges.last - *edges.before_last) < end;
}

}  // namespace rpcsight
