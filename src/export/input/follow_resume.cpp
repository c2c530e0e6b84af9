// The follower's place, as a state keeps it, and a follower that goes on
// from one: the file of that place found under the log's name or, renamed
// away or copied by a rotation while the export was not running, beside it,
// and told by what it holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/descriptor_io.h"
#include "common/path.h"
#include "export/input/follow.h"
#include "export/input/follow_watch.h"

namespace rpcsight {

namespace {

// The files beside the log that a rotation may have made of it: those of
// its folder whose names begin with its name and go on, "rpcsight.log.1"
// or "rpcsight.log-20261218", in the folder of the name and in that of the
// file a symbolic link leads to.
std::vector<std::string> files_beside(const std::string& path) {
  std::vector<path_parts> places = {split_path(path)};
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path_parts target = split_path(real);
    std::free(real);
    if (target.folder != places[0].folder || target.name != places[0].name) {
      places.push_back(std::move(target));
    }
  }
  std::vector<std::string> files;
  for (const path_parts& place : places) {
    DIR* folder = ::opendir(place.folder.c_str());
    if (folder == nullptr) continue;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name.size() > place.name.size() && name.substr(0, place.name.size()) == place.name) {
        // A bare name's files beside it are named bare too.
        const bool bare = place.folder == "." && path.find('/') == std::string::npos;
        files.push_back(bare ? std::string(name) : place.folder + "/" + std::string(name));
      }
    }
    ::closedir(folder);
  }
  return files;
}

// Whether the file open on `fd` holds what was read of the place's file up
// to its offset, as far as its first bytes and its bytes before the offset
// tell.
bool holds_place(int fd, const struct stat& st, const log_place& place) {
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < place.offset) return false;
  char bytes[log_place::TAIL_SUMMED];
  const std::size_t head = place.head.size();
  if (head > sizeof bytes || read_some(fd, bytes, head, 0) != static_cast<ssize_t>(head) ||
      std::string_view(bytes, head) != place.head) {
    return false;
  }
  if (place.tail_size > sizeof bytes || place.tail_size > place.offset) return false;
  const auto tail = static_cast<std::size_t>(place.tail_size);
  return read_some(fd, bytes, tail, static_cast<off_t>(place.offset - tail)) ==
             static_cast<ssize_t>(tail) &&
         log_place_sum(bytes, tail) == place.tail_sum;
}

// Opens `path` if it holds the place, and, with `by_identity`, only if it
// is the place's file by its device and inode numbers too.
int open_if_holds(const std::string& path, const log_place& place, bool by_identity,
                  struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  const bool same = ::fstat(fd, &st) == 0 &&
                    (!by_identity || (st.st_dev == place.device && st.st_ino == place.inode)) &&
                    holds_place(fd, st, place);
  if (same) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

std::uint64_t log_place_sum(const char* bytes, std::size_t size, std::uint64_t sum) {
  for (std::size_t i = 0; i < size; ++i) {
    sum ^= static_cast<unsigned char>(bytes[i]);
    sum *= 1099511628211ULL;
  }
  return sum;
}

// The file of the place, looked for by its identity first, since a file
// renamed away keeps it, and then by what it holds alone, since a copy
// made before a truncation does not. A place at a file's start holds
// nothing to tell a file by, and is any file's start: the one under the
// name is read from its start then.
std::string followed_log::find_place(const log_place& place, int& fd, struct stat& st,
                                     std::string& found) const {
  fd = -1;
  found = path_;
  if (!place.in_file || place.offset == 0) return "";
  std::vector<std::string> files = files_beside(path_);
  files.insert(files.begin(), path_);
  for (const bool by_identity : {true, false}) {
    for (const std::string& file : files) {
      fd = open_if_holds(file, place, by_identity, st);
      if (fd >= 0) {
        found = file;
        return "";
      }
    }
  }
  return "the file it was reading is neither under the log's name nor beside it, as it was";
}

std::string followed_log::resume(const log_place& place, std::uint64_t followed,
                                 const follow_health& health, std::string& found) {
  if (!start()) return message_;
  if (stream_) return "the log is a stream, read until its writer closes it";
  int fd;
  struct stat st;
  std::string why = find_place(place, fd, st, found);
  if (!why.empty()) return why;
  if (fd >= 0 && fd_ >= 0 && st.st_dev == device_ && st.st_ino == inode_) {
    // Under the name still: read on where the reading was.
    ::close(fd);
    fd = -1;
  } else if (fd >= 0) {
    // Renamed away, or copied before a truncation: the file under the name
    // comes after it, once it has bytes.
    if (fd_ >= 0) {
      struct stat named;
      ::fstat(fd_, &named);
      waiting_fd_ = fd_;
      waiting_device_ = named.st_dev;
      waiting_inode_ = named.st_ino;
      fd_ = -1;
      if (!watch_->watch_waiting(waiting_fd_, path_)) return std::strerror(errno);
    }
    if (!begin_file(fd, st, 0)) return message_;
  }
  if (fd_ >= 0 && place.offset > 0) {
    ::lseek(fd_, static_cast<off_t>(place.offset), SEEK_SET);
    offset_ = place.offset;
    file_offset_ = place.offset;
    head_ = place.head;
    checked_ = true;
  }
  before_done_ = true;
  followed_before_ = followed;
  const bool readable = health_.log_readable;
  health_ = health;
  health_.log_readable = readable;
  health_.bytes_read = followed;
  return "";
}

bool followed_log::place_at(std::uint64_t consumed, log_place& place,
                            std::uint64_t& followed) const {
  if (stream_ || !before_done_ || consumed < before_bytes_) return false;
  place = log_place{};
  followed = followed_before_ + (consumed - before_bytes_);
  if (fd_ < 0) return consumed == before_bytes_;
  if (consumed < file_begins_) return false;
  place.in_file = true;
  place.device = device_;
  place.inode = inode_;
  place.offset = file_offset_ + (consumed - file_begins_);
  place.head = head_.substr(0, std::min<std::uint64_t>(head_.size(), place.offset));
  char tail[log_place::TAIL_SUMMED];
  const std::uint64_t want = std::min<std::uint64_t>(place.offset, sizeof tail);
  const ssize_t n = ::pread(fd_, tail, want, static_cast<off_t>(place.offset - want));
  if (n != static_cast<ssize_t>(want)) return false;
  place.tail_size = want;
  place.tail_sum = log_place_sum(tail, want);
  return true;
}

}  // namespace rpcsight
