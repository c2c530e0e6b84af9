// The order in which rotated logs were written, told by their names alone,
// so that `rpcsight-export log*` reads them oldest first whatever order the
// shell lists them in.
#pragma once

#include <string>
#include <vector>

namespace rpcsight {

// The logs in the order they were written where they are one rotation
// family, and otherwise as given. A family is a base name, and that name
// with a number or a date after it, each maybe with the suffix of a
// compressed file (.gz, .xz, .zst, .bz2 or .lz4), all in one scheme:
//   log, log.1, log.2.gz ... log.14.gz    the highest number first
//   log, log-20261217, log-20261218.xz    the oldest date first
// and the base name, the log being written, last. A date is what
// logrotate's dateext writes, digits only (-%Y%m%d by default, -%Y%m%d%H
// hourly, -%s too), all of one length, so that they sort as they read.
// Logs that are not one family are read as given: two or more logs that do
// not share their folder and base name as written, a name outside the two
// schemes or of both, one named twice or as two names of one place
// (log.1 and log.1.gz), and standard input ("-") among them.
std::vector<std::string> rotation_order(std::vector<std::string> logs);

}  // namespace rpcsight
