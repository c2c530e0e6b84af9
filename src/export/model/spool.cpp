// The buckets of the current log written to an unnamed file and read back
// at each report, checked as they come back (spool.h).
#include "export/model/spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "export/model/temporary_file.h"

namespace rpcsight {

namespace {

// A bucket as it is kept: this header, then each named counter of the two
// tables as its slot and its counts. Read back by the same process only.
struct bucket_header {
  std::int64_t start;
  std::int64_t end;
  std::int64_t first_entry;
  std::int64_t last_entry;
  std::int32_t dated;
  std::int32_t partial;
  std::int32_t entries;
  std::int64_t covered_seconds;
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

// A bucket's entries lie within it, or at its date for an entry's bucket,
// which has no width.
bool entries_inside(const bucket_header& header) {
  if (header.dated == 0) return true;
  for (std::int64_t date : {header.first_entry, header.last_entry}) {
    const bool inside = header.start == header.end ? date == header.start
                                                   : date >= header.start && date < header.end;
    if (!inside) return false;
  }
  return true;
}

std::uint32_t named_count(const named_figures& table) {
  std::uint32_t n = 0;
  for (std::size_t slot = 0; slot < table.size(); ++slot) n += table.named(slot) ? 1 : 0;
  return n;
}

}  // namespace

bucket_spool::~bucket_spool() {
  if (file_ != nullptr) std::fclose(file_);
}

bool bucket_spool::fail(const std::string& what, int error) {
  if (error_.empty()) error_ = what + ": " + std::strerror(error != 0 ? error : EIO);
  return false;
}

bool bucket_spool::damaged() {
  if (error_.empty()) error_ = "cannot read a temporary file: it does not hold what was written";
  return false;
}

bool bucket_spool::open() {
  if (file_ != nullptr) return true;
  std::string why;
  const int fd = open_temporary_file(why);
  if (fd < 0) {
    if (error_.empty()) error_ = why;
    return false;
  }
  errno = 0;
  file_ = ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail("cannot create a temporary file", error);
  }
  return true;
}

bool bucket_spool::append(const bucket_info& bucket, const figures& part) {
  if (!error_.empty() || !open()) return false;
  bucket_header header{};
  header.start = bucket.start;
  header.end = bucket.end;
  header.first_entry = bucket.first_entry;
  header.last_entry = bucket.last_entry;
  header.dated = bucket.dated ? 1 : 0;
  header.partial = bucket.partial ? 1 : 0;
  header.entries = part.entries;
  header.covered_seconds = part.covered_seconds;
  header.network_packets = part.network_packets;
  header.host_packets = part.host_packets;
  header.dropped_packets = part.dropped_packets;
  std::memcpy(header.categories, part.categories.data(), sizeof header.categories);
  header.nfs_named = named_count(part.nfs_counters);
  header.file_named = named_count(part.file_counters);
  errno = 0;
  if (std::fwrite(&header, sizeof header, 1, file_) != 1) {
    return fail("cannot write a temporary file", errno);
  }
  std::size_t table = 0;
  for (const named_figures* counters : {&part.nfs_counters, &part.file_counters}) {
    for (std::size_t slot = 0; slot < counters->size(); ++slot) {
      if (!counters->named(slot)) continue;
      const kept_counter kept{static_cast<std::uint32_t>(slot), (*counters)[slot]};
      if (std::fwrite(&kept, sizeof kept, 1, file_) != 1) {
        return fail("cannot write a temporary file", errno);
      }
      slots_[table] = std::max<std::size_t>(slots_[table], slot + 1);
    }
    ++table;
  }
  end_ = std::ftell(file_);
  return true;
}

// What is read back is checked against what was written before it is
// trusted: a slot number made wrong by whatever else wrote into the file
// must never make a table grow without bound, nor name a counter that the
// store does not have.
bool bucket_spool::replay(const std::function<void(const bucket_info&, const figures&)>& each) {
  if (!error_.empty()) return false;
  if (file_ == nullptr || end_ == 0) return true;
  errno = 0;
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("cannot read a temporary file", errno);
  bool ok = true;
  while (ok && std::ftell(file_) < end_) {
    bucket_header header;
    if (std::fread(&header, sizeof header, 1, file_) != 1) {
      ok = std::ferror(file_) != 0 ? fail("cannot read a temporary file", errno) : damaged();
      break;
    }
    if ((header.dated != 0 && header.dated != 1) || (header.partial != 0 && header.partial != 1) ||
        !entries_inside(header) || header.nfs_named > slots_[0] || header.file_named > slots_[1]) {
      ok = damaged();
      break;
    }
    read_.clear();
    read_.entries = header.entries;
    read_.covered_seconds = header.covered_seconds;
    read_.network_packets = header.network_packets;
    read_.host_packets = header.host_packets;
    read_.dropped_packets = header.dropped_packets;
    std::memcpy(read_.categories.data(), header.categories, sizeof header.categories);
    // Each table's counters were written in slot order.
    std::uint64_t next_slot = 0;
    for (std::uint32_t i = 0; ok && i < header.nfs_named + header.file_named; ++i) {
      if (i == header.nfs_named) next_slot = 0;
      const std::size_t table = i < header.nfs_named ? 0 : 1;
      kept_counter kept;
      if (std::fread(&kept, sizeof kept, 1, file_) != 1) {
        ok = std::ferror(file_) != 0 ? fail("cannot read a temporary file", errno) : damaged();
      } else if (kept.slot < next_slot || kept.slot >= slots_[table]) {
        ok = damaged();
      } else {
        next_slot = std::uint64_t{kept.slot} + 1;
        (table == 0 ? read_.nfs_counters : read_.file_counters).add(kept.slot, kept.counts);
      }
    }
    if (ok && std::ftell(file_) > end_) ok = damaged();
    if (ok) {
      each({header.dated != 0, header.start, header.end, header.first_entry, header.last_entry,
            header.partial != 0},
           read_);
    }
  }
  // Buckets go on being appended at the end.
  if (std::fseek(file_, end_, SEEK_SET) != 0) ok = fail("cannot read a temporary file", errno);
  return ok;
}

void bucket_spool::clear() {
  if (file_ == nullptr || !error_.empty()) return;
  std::rewind(file_);
  end_ = 0;
  slots_[0] = slots_[1] = 0;
  // What is left past end_ is written over by the next log's buckets.
}

}  // namespace rpcsight
