// The buckets that --compare looks back at: every dated bucket the output
// has given, kept on disk with the names of its counters, and found again
// by its start. A bucket given again with the same start, as a report
// that covers the one before gives its buckets again, takes the place of
// the one before. Memory stays the same whatever the log's length: the
// buckets and their index by start both wait in temporary files.
//
// A bucket found is handed on in the slots of the store it is compared
// with: a rotation empties the store, and its next log may name its
// counters in other slots, so they are found again by their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "export/model/figures.h"
#include "export/model/report_sink.h"
#include "stats/log_stats.h"

namespace rpcsight {

class bucket_archive {
 public:
  bucket_archive() = default;
  ~bucket_archive();
  bucket_archive(const bucket_archive&) = delete;
  bucket_archive& operator=(const bucket_archive&) = delete;

  // Keeps a dated bucket, its named counters by their names in `stats`.
  // False on an error, with error() saying why; the archive stays failed.
  bool keep(const bucket_info& bucket, const figures& part, const log_stats& stats);
  // The bucket kept last that starts at `start`, into `info` and `part`,
  // its counters in the slots of `stats` that hold their names. False when
  // there is none, or on an error.
  bool find(wall_seconds start, const log_stats& stats, bucket_info& info, figures& part);
  // The store is about to be emptied, and its slots to take other names.
  void names_dropped();

  const std::string& error() const { return error_; }

 private:
  struct index_entry {
    std::int64_t start;
    std::int64_t offset;  // of the bucket in the file of buckets
  };
  bool open();
  bool fail(const char* what, int error);
  bool damaged();
  bool read_entry(std::uint64_t at, index_entry& entry);
  // The first entry of the index whose start is not before `start`.
  bool lower_bound(wall_seconds start, std::uint64_t& at);
  bool insert_entry(std::uint64_t at, const index_entry& entry);
  bool read_counters(std::uint32_t count, const counter_table& names, named_figures& into,
                     std::size_t table, std::size_t& at);
  // The slot of `stats` that holds `name`, or NAMED_COUNTER_SLOTS.
  std::size_t slot_named(std::size_t table, const counter_table& names, const std::string& name);

  int buckets_ = -1;  // the file of buckets
  int index_ = -1;    // the index, sorted by start, one entry a start
  std::int64_t buckets_end_ = 0;
  std::uint64_t entries_ = 0;
  // The slots of the store's two tables by name, as far as they are known.
  std::unordered_map<std::string, std::size_t> slots_[2];
  std::size_t indexed_[2] = {0, 0};
  std::string record_;  // a bucket as it is kept, reused
  std::string name_;
  std::string error_;
};

}  // namespace rpcsight
