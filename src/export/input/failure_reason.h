// Why a log cannot be read, in the words the messages give after its name.
#pragma once

#include <string>
#include <string_view>

#include "export/input/decoder.h"
#include "export/input/recognise.h"

namespace rpcsight {

// Why a log cannot be read, in a few words:
//   damaged gzip data
//   unexpected end of compressed data
//   zstd window larger than 128 MiB; read it with zstd -dc --long=31 "a.zst" | rpcsight-export
//   lzip data is not supported; read it with lzip -dc "a.lz" | rpcsight-export
// `log` names the log in the command, as the message names it; empty for
// standard input. For an `other` format the state does not matter.
std::string failure_reason(const recognised_format& format, decoded state, std::string_view log);

}  // namespace rpcsight
