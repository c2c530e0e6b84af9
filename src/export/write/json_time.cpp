// The JSON formats' times: ISO 8601 on the log's own clock, in quotes.
#include "export/write/json_time.h"

namespace rpcsight {

void append_json_time(std::string& out, const std::optional<wall_seconds>& time) {
  if (!time) {
    out += "null";
    return;
  }
  out += '"';
  append_iso_time(out, *time);
  out += '"';
}

}  // namespace rpcsight
