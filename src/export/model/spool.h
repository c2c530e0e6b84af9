// The buckets of the current log, kept on disk until its report is due.
//
// A bucket closes, and leaves memory, when an entry of another bucket
// comes. But which report it belongs to is known only later: a start-of-log
// marker may drop it with the rest of its log, and a second end-of-log
// marker without a start between reports it again, with the buckets after
// it. So the buckets since the last start-of-log marker wait in a
// temporary file, which every report reads back from its start; memory
// stays the same whatever the log's length.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "export/model/figures.h"
#include "export/model/report_sink.h"

namespace rpcsight {

class bucket_spool {
 public:
  bucket_spool() = default;
  ~bucket_spool();
  bucket_spool(const bucket_spool&) = delete;
  bucket_spool& operator=(const bucket_spool&) = delete;

  // False on an error, with error() saying why; the spool stays failed.
  bool append(const bucket_info& bucket, const figures& part);
  // Hands every bucket appended since the last clear(), in order, to `each`.
  bool replay(const std::function<void(const bucket_info&, const figures&)>& each);
  void clear();

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what, int error);
  bool damaged();
  bool open();

  std::FILE* file_ = nullptr;
  long end_ = 0;  // the bytes written since the last clear
  // Of each table, one past the highest slot written since the last clear.
  std::size_t slots_[2] = {0, 0};
  figures read_;  // a bucket read back, reused
  std::string error_;
};

}  // namespace rpcsight
