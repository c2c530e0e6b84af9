// --output PATH: the export is written to a temporary file in PATH's own
// folder and renamed to PATH only when everything has succeeded, so that a
// failed run leaves the old file as it was and a reader never sees half a
// file (as a metrics collector reading PATH at any moment would).
#pragma once

#include <string>

namespace rpcsight {

class replacing_file {
 public:
  replacing_file() = default;
  ~replacing_file();  // a file not committed is removed
  replacing_file(const replacing_file&) = delete;
  replacing_file& operator=(const replacing_file&) = delete;

  // False with `error` set when the temporary file cannot be made.
  bool open(const std::string& path, std::string& error);
  int fd() const { return fd_; }
  // Puts the file in PATH's place. False with `error` set on failure.
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace rpcsight
