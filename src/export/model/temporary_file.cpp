// An unnamed file in TMPDIR, or a named one unlinked at once where the file
// system makes none without a name (temporary_file.h).
#include "export/model/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export/text/text.h"

namespace rpcsight {

int open_temporary_file(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  std::string named = std::string(folder) + "/rpcsight-export.XXXXXX";
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = ::mkostemp(named.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(named.c_str());
  }
  if (fd < 0) {
    const int reason = errno != 0 ? errno : EIO;
    error = "cannot create a temporary file in \"" + shown_file_name(folder) +
            "\": " + std::strerror(reason);
  }
  return fd;
}

}  // namespace rpcsight
