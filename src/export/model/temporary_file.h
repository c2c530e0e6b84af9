// The unnamed temporary files in which the model keeps what must not stay
// in memory: the buckets of the current log, and those a comparison looks
// back at.
#pragma once

#include <string>

namespace rpcsight {

// A new file of TMPDIR, or of /tmp without it, open for reading and
// writing, gone with the run whatever ends it: without a name from the
// start, or where the file system cannot make such a file, named and at
// once unnamed again. -1 on failure, with `error` saying why.
int open_temporary_file(std::string& error);

}  // namespace rpcsight
