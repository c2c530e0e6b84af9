// How far the input has come, and the one it tells after every read: the
// run's progress line, or nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace rpcsight {

// What the input has to say about how far it has come.
struct progress_figures {
  // Taken from the files so far, compressed bytes as they are.
  std::uint64_t bytes_read = 0;
  // The files' sizes added up; known only when every one of them is a
  // regular file.
  std::uint64_t total = 0;
  bool total_known = false;
  // The log being read, as the progress line names it.
  std::string_view file;
};

class progress_meter {
 public:
  progress_meter() = default;
  virtual ~progress_meter() = default;
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  // Whether anything may ever be shown; when not, the input tells nothing.
  virtual bool enabled() const = 0;
  // After a read that went well.
  virtual void update(const progress_figures& figures) = 0;
  // When the input has ended or failed, before any message is written.
  virtual void clear() = 0;
};

}  // namespace rpcsight
