/*
 * Keeps buckets in an unnamed temporary file and hands them back in the order they were appended.
 * Each is written as a fixed header followed by one record per named counter, and the two counts
 * in the header tell the reader where the bucket ends. Both reading and the next write go by end_,
 * not by the length of the file. The first failure stays in error_, after which append() and
 * replay() give false and clear() does nothing.
 */
#include "export/spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace rpcsight {

namespace {

// A bucket as it is kept: this header, then each named counter of the two
// tables as its slot and its counts. Read back by the same process only.
struct bucket_header {
  std::int64_t start;
  std::int64_t end;
  std::int32_t dated;
  std::int32_t entries;
  std::uint64_t network_packets;
  std::uint64_t host_packets;
  std::uint64_t dropped_packets;
  std::uint64_t categories[PACKET_COUNTER_COUNT];
  std::uint32_t nfs_named;
  std::uint32_t file_named;
};

struct kept_counter {
  std::uint32_t slot;
  counter_counts counts;
};

// Must use the same test as the writing loop in append(), since replay() reads exactly as many
// records as this counts.
std::uint32_t named_count(const named_figures& table) {
  std::uint32_t n = 0;
  for (std::size_t slot = 0; slot < table.size(); ++slot) n += table.named(slot) ? 1 : 0;
  return n;
}

}  // namespace

bucket_spool::~bucket_spool() {
  if (file_ != nullptr) std::fclose(file_);
}

// Keeps only the first message, and gives false so that a caller can return the result directly.
// Where errno is still 0, the reason given is that of EIO.
bool bucket_spool::fail(const char* what) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno != 0 ? errno : EIO);
  return false;
}

bool bucket_spool::open() {
  if (file_ != nullptr) return true;
  // An unnamed file of the system's temporary folder, gone with the run.
  errno = 0;
  file_ = std::tmpfile();
  if (file_ == nullptr) return fail("cannot create a temporary file");
  return true;
}

bool bucket_spool::append(const bucket_info& bucket, const figures& part) {
  if (!error_.empty() || !open()) return false;
  bucket_header header{};
  header.start = bucket.start;
  header.end = bucket.end;
  header.dated = bucket.dated ? 1 : 0;
  header.entries = part.entries;
  header.network_packets = part.network_packets;
  header.host_packets = part.host_packets;
  header.dropped_packets = part.dropped_packets;
  std::memcpy(header.categories, part.categories.data(), sizeof header.categories);
  header.nfs_named = named_count(part.nfs_counters);
  header.file_named = named_count(part.file_counters);
  errno = 0;
  if (std::fwrite(&header, sizeof header, 1, file_) != 1) return fail("cannot write a temporary file");
  for (const named_figures* table : {&part.nfs_counters, &part.file_counters}) {
    for (std::size_t slot = 0; slot < table->size(); ++slot) {
      if (!table->named(slot)) continue;
      const kept_counter kept{static_cast<std::uint32_t>(slot), (*table)[slot]};
      if (std::fwrite(&kept, sizeof kept, 1, file_) != 1) {
        return fail("cannot write a temporary file");
      }
    }
  }
  // Moves only once the header and all its counters are written.
  end_ = std::ftell(file_);
  return true;
}

bool bucket_spool::replay(const std::function<void(const bucket_info&, const figures&)>& each) {
  if (!error_.empty()) return false;
  if (file_ == nullptr || end_ == 0) return true;
  errno = 0;
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("cannot read a temporary file");
  bool ok = true;
  // The bound is end_ because bytes of an earlier, longer log may still lie beyond it after
  // clear().
  while (ok && std::ftell(file_) < end_) {
    bucket_header header;
    if (std::fread(&header, sizeof header, 1, file_) != 1) {
      ok = fail("cannot read a temporary file");
      break;
    }
    read_.clear();
    read_.entries = header.entries;
    read_.network_packets = header.network_packets;
    read_.host_packets = header.host_packets;
    read_.dropped_packets = header.dropped_packets;
    std::memcpy(read_.categories.data(), header.categories, sizeof header.categories);
    // With nfs_named 3 and file_named 2, records 0 to 2 go to nfs_counters, and 3 and 4 to
    // file_counters.
    for (std::uint32_t i = 0; ok && i < header.nfs_named + header.file_named; ++i) {
      kept_counter kept;
      if (std::fread(&kept, sizeof kept, 1, file_) != 1) {
        ok = fail("cannot read a temporary file");
        break;
      }
      (i < header.nfs_named ? read_.nfs_counters : read_.file_counters).add(kept.slot, kept.counts);
    }
    // read_ is cleared and filled again for the next bucket, so `each` must copy whatever it wants
    // to keep.
    if (ok) each({header.dated != 0, header.start, header.end}, read_);
  }
  // Buckets go on being appended at the end.
  if (std::fseek(file_, end_, SEEK_SET) != 0) ok = fail("cannot read a temporary file");
  return ok;
}

void bucket_spool::clear() {
  if (file_ == nullptr || !error_.empty()) return;
  std::rewind(file_);
  end_ = 0;
  // What is left past end_ is written over by the next log's buckets.
}

}  // namespace rpcsight
