#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rpcsight {

namespace {

std::string reason(const std::string& path, int error) {
  return "cannot write \"" + path + "\": " + std::strerror(error);
}

}  // namespace

replacing_file::~replacing_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool replacing_file::open(const std::string& path, std::string& error) {
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    error = reason(path, errno);
    return false;
  }
  temporary_ = pattern;
  // The file keeps the mode of the one it replaces, or has a new file's.
  struct stat old;
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    error = reason(path, errno);
    return false;
  }
  return true;
}

bool replacing_file::commit(std::string& error) {
  // On disk before it takes the old file's place, so that a crash leaves
  // one or the other whole.
  const bool synced = ::fsync(fd_) == 0;
  const int sync_error = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) {
    error = reason(path_, synced ? errno : sync_error);
    return false;
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = reason(path_, errno);
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace rpcsight
