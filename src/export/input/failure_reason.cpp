// The words for a log in a format the export does not read, and for each
// way a decoder can fail, with the command that reads the log where there
// is one.
#include "export/input/failure_reason.h"

#include <cerrno>
#include <cstring>

namespace rpcsight {

std::string failure_reason(const recognised_format& format, decoded state, std::string_view log) {
  const auto read_with = [log](std::string_view tool) {
    std::string way = "; read it with ";
    way += tool;
    if (!log.empty()) {
      way += ' ';
      way += log;
    }
    return way + " | rpcsight-export";
  };
  const std::string name = format.name;
  if (format.skips_too_far) return "skippable frames of more than 1 MiB before its first frame";
  if (format.format == log_format::other)
    return name + " data is not supported" + read_with(format.tool);
  switch (state) {
    case decoded::damaged:
      return "damaged " + name + " data";
    case decoded::unsupported:
      return "unsupported " + name + " options";
    case decoded::trailing_garbage:
      return "trailing garbage after " + name + " data";
    case decoded::cut_short:
      return "unexpected end of compressed data";
    case decoded::too_large:
      if (format.format == log_format::xz) {
        return "xz dictionary larger than 128 MiB" + read_with("xz -dc");
      }
      return "zstd window larger than 128 MiB" + read_with("zstd -dc --long=31");
    case decoded::no_memory:
      return std::strerror(ENOMEM);
    case decoded::going:
    case decoded::finished:
      break;
  }
  return "";
}

}  // namespace rpcsight
