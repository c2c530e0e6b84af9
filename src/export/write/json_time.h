// A time of the log as the JSON formats write it, for the JSON document
// and the JSON Lines rows alike.
#pragma once

#include <optional>
#include <string>

#include "export/model/dates.h"

namespace rpcsight {

// "2026-12-18T12:00:00" in quotes, or JSON's null where there is no time.
void append_json_time(std::string& out, const std::optional<wall_seconds>& time);

}  // namespace rpcsight
