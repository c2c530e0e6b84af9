// The archive of the buckets given, on disk, that --compare looks back at
// by their start (compare.h).
#include "export/model/compare.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/descriptor_io.h"
#include "export/model/temporary_file.h"

namespace rpcsight {

namespace {

// A bucket as it is kept: this header, then each named counter of the two
// tables as a kept_counter and its name's bytes. Read back by the same
// process only.
struct kept_header {
  // The key of the record: find compares it with the start in the index entry that led here, and a
  // mismatch counts as damage.
  std::int64_t start;
  std::int64_t end;
  std::int64_t first_entry;
  std::int64_t last_entry;
  std::int32_t partial;
  std::int32_t entries;
  std::int64_t covered_seconds;
  std::uint64_t network_packets;
  std::uint64_t host_packets;
  std::uint64_t dropped_packets;
  std::uint64_t categories[PACKET_COUNTER_COUNT];
  // How many kept_counters follow for each table, the NFS table's first and then the file table's.
  // find reads them back in that order.
  std::uint32_t named[2];
  std::uint64_t size;  // the bytes of the counters after the header
};

// Names of any length lie between these in a record, so one may begin at an unaligned byte. It is
// therefore copied in and out with memcpy or append, not read through a cast pointer.
struct kept_counter {
  std::uint32_t name_size;
  std::uint32_t unused;
  counter_counts counts;
};

// Whether all `size` bytes at `offset` were read; errno says why not,
// 0 at the end of the file.
bool read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    // Cleared before each read, as reaching the end of the file sets no errno. A value left from
    // an earlier call would make the caller report that error instead of a file that is too short.
    errno = 0;
    const ssize_t n = read_some(fd, bytes, size, offset);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// pwrite may take fewer bytes than asked, so the rest is written in further rounds, and an
// interrupted call is repeated. A return of 0 becomes EIO, so errno has a reason whenever this is
// false.
bool write_at(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The size of an index_entry, two 64-bit numbers. Entries are found by multiplying their place by
// this while sizeof entry bytes are read or written, so the two must stay equal.
constexpr std::int64_t ENTRY_SIZE = 16;

}  // namespace

bucket_archive::~bucket_archive() {
  if (buckets_ >= 0) ::close(buckets_);
  if (index_ >= 0) ::close(index_);
}

// Only the first error is kept, as later ones may just follow from it. Once error_ is set, keep
// and find refuse to work. The false returned lets a caller fail and return in one statement.
bool bucket_archive::fail(const char* what, int error) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(error != 0 ? error : EIO);
  return false;
}

bool bucket_archive::damaged() {
  if (error_.empty()) error_ = "cannot read a temporary file: it does not hold what was written";
  return false;
}

// Called by keep, so no file is made before there is a bucket to store. The index is opened last:
// index_ at 0 or above means that both files are open, which find relies on.
bool bucket_archive::open() {
  if (index_ >= 0) return true;
  std::string why;
  if (buckets_ < 0) buckets_ = open_temporary_file(why);
  if (buckets_ >= 0) index_ = open_temporary_file(why);
  if (index_ < 0 && error_.empty()) error_ = why;
  return index_ >= 0;
}

bool bucket_archive::read_entry(std::uint64_t at, index_entry& entry) {
  if (read_at(index_, &entry, sizeof entry, static_cast<std::int64_t>(at) * ENTRY_SIZE)) {
    return true;
  }
  // An errno of 0 means the file ended before the entry did, although entries_ counts it as
  // written.
  return errno != 0 ? fail("cannot read a temporary file", errno) : damaged();
}

// A binary search that reads one entry from disk a step. With starts 0, 3600 and 10800, a search
// for 7200 reads entry 1, then entry 2, and gives 2. Where all starts are earlier, `at` is
// entries_, which is no entry to read: callers test for that first.
bool bucket_archive::lower_bound(wall_seconds start, std::uint64_t& at) {
  std::uint64_t low = 0, high = entries_;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    index_entry entry;
    if (!read_entry(middle, entry)) return false;
    if (entry.start < start) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  at = low;
  return true;
}

// The entries from `at` on move up by one, from the last down, to make
// room: a log whose dates go back in time puts a bucket before others.
bool bucket_archive::insert_entry(std::uint64_t at, const index_entry& entry) {
  constexpr std::int64_t CHUNK = ENTRY_SIZE * 4096;
  const std::int64_t from = static_cast<std::int64_t>(at) * ENTRY_SIZE;
  std::int64_t end = static_cast<std::int64_t>(entries_) * ENTRY_SIZE;
  // Working from the end, each chunk is read before anything is written over it. With 5000 entries
  // and `at` 0, entries 904 to 4999 move first, then 0 to 903. For a bucket later than all others
  // the loop does not run, and the entry is simply appended.
  while (end > from) {
    const std::int64_t size = std::min(CHUNK, end - from);
    // name_ serves here as the copy buffer, so a name held in it does not outlive this call.
    name_.resize(static_cast<std::size_t>(size));
    if (!read_at(index_, name_.data(), name_.size(), end - size)) {
      return errno != 0 ? fail("cannot read a temporary file", errno) : damaged();
    }
    if (!write_at(index_, name_.data(), name_.size(), end - size + ENTRY_SIZE)) {
      return fail("cannot write a temporary file", errno);
    }
    end -= size;
  }
  if (!write_at(index_, &entry, sizeof entry, from)) {
    return fail("cannot write a temporary file", errno);
  }
  // Counted only once its bytes are written, so searches stay within entries that exist.
  ++entries_;
  return true;
}

bool bucket_archive::keep(const bucket_info& bucket, const figures& part, const log_stats& stats) {
  if (!error_.empty() || !open()) return false;
  kept_header header{};
  header.start = bucket.start;
  header.end = bucket.end;
  header.first_entry = bucket.first_entry;
  header.last_entry = bucket.last_entry;
  header.partial = bucket.partial ? 1 : 0;
  header.entries = part.entries;
  header.covered_seconds = part.covered_seconds;
  header.network_packets = part.network_packets;
  header.host_packets = part.host_packets;
  header.dropped_packets = part.dropped_packets;
  std::memcpy(header.categories, part.categories.data(), sizeof header.categories);
  // Room for the header is left at the front. It is filled in after the loop, when the number of
  // counters and their size are known.
  record_.assign(sizeof header, '\0');
  const counter_table* names[2] = {&stats.nfs_counters, &stats.file_counters};
  const named_figures* tables[2] = {&part.nfs_counters, &part.file_counters};
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t slot = 0; slot < tables[t]->size() && slot < names[t]->used; ++slot) {
      // A slot may have a name in the store but no figures in this bucket. It is left out, and
      // header.named counts just the ones written.
      if (!tables[t]->named(slot)) continue;
      const std::string& name = names[t]->slots[slot].name;
      const kept_counter counter{static_cast<std::uint32_t>(name.size()), 0, (*tables[t])[slot]};
      record_.append(reinterpret_cast<const char*>(&counter), sizeof counter);
      record_ += name;
      ++header.named[t];
    }
  }
  header.size = record_.size() - sizeof header;
  std::memcpy(record_.data(), &header, sizeof header);
  // The record goes to disk before the index is touched, so an entry never points at a bucket that
  // is not yet there.
  if (!write_at(buckets_, record_.data(), record_.size(), buckets_end_)) {
    return fail("cannot write a temporary file", errno);
  }
  const index_entry entry{bucket.start, buckets_end_};
  buckets_end_ += static_cast<std::int64_t>(record_.size());
  std::uint64_t at = 0;
  index_entry there{};
  if (!lower_bound(bucket.start, at)) return false;
  if (at < entries_ && !read_entry(at, there)) return false;
  // The start is known already: its entry is overwritten to point at the new record, which keeps
  // one entry a start. The earlier record stays in the file, but nothing leads to it.
  if (at < entries_ && there.start == bucket.start) {
    if (write_at(index_, &entry, sizeof entry, static_cast<std::int64_t>(at) * ENTRY_SIZE)) {
      return true;
    }
    return fail("cannot write a temporary file", errno);
  }
  return insert_entry(at, entry);
}

std::size_t bucket_archive::slot_named(std::size_t table, const counter_table& names,
                                       const std::string& name) {
  // Only slots filled since the last call are added to the map, so a store that gains names needs
  // no full rebuild. This holds as long as a slot keeps its name; names_dropped must be called
  // before that changes.
  for (; indexed_[table] < names.used; ++indexed_[table]) {
    slots_[table].emplace(names.slots[indexed_[table]].name, indexed_[table]);
  }
  const auto found = slots_[table].find(name);
  return found == slots_[table].end() ? NAMED_COUNTER_SLOTS : found->second;
}

// What is read back is checked against what can have been written before
// it is trusted, as the spool checks its buckets.
bool bucket_archive::read_counters(std::uint32_t count, const counter_table& names,
                                   named_figures& into, std::size_t table, std::size_t& at) {
  for (std::uint32_t i = 0; i < count; ++i) {
    kept_counter counter;
    // `at` never passes the record's size, so the subtraction cannot wrap, while adding a size
    // read from disk to `at` could.
    if (record_.size() - at < sizeof counter) return damaged();
    std::memcpy(&counter, record_.data() + at, sizeof counter);
    at += sizeof counter;
    if (record_.size() - at < counter.name_size) return damaged();
    name_.assign(record_, at, counter.name_size);
    at += counter.name_size;
    const std::size_t slot = slot_named(table, names, name_);
    // A name that the store does not hold now has no slot to go to, so its counts are left out of
    // the bucket found.
    if (slot < NAMED_COUNTER_SLOTS) into.add(slot, counter.counts);
  }
  return true;
}

bool bucket_archive::find(wall_seconds start, const log_stats& stats, bucket_info& info,
                          figures& part) {
  if (!error_.empty() || index_ < 0) return false;
  std::uint64_t at = 0;
  index_entry entry{};
  // A start that is not there and a failed read both end in false; error() is empty in the first
  // case only.
  if (!lower_bound(start, at) || at == entries_ || !read_entry(at, entry)) return false;
  if (entry.start != start) return false;
  kept_header header;
  if (entry.offset < 0 || entry.offset > buckets_end_ - static_cast<std::int64_t>(sizeof header) ||
      !read_at(buckets_, &header, sizeof header, entry.offset)) {
    return damaged();
  }
  const std::int64_t left = buckets_end_ - entry.offset - static_cast<std::int64_t>(sizeof header);
  // The size is checked against the bytes left in the file before record_ is resized to it, so a
  // wrong number cannot ask for a huge allocation.
  if (header.start != start || (header.partial != 0 && header.partial != 1) ||
      header.size > static_cast<std::uint64_t>(left) || header.named[0] > NAMED_COUNTER_SLOTS ||
      header.named[1] > NAMED_COUNTER_SLOTS) {
    return damaged();
  }
  record_.resize(header.size);
  if (!read_at(buckets_, record_.data(), record_.size(),
               entry.offset + static_cast<std::int64_t>(sizeof header))) {
    return damaged();
  }
  // Up to here `part` is untouched. After this line a failure may leave it half filled, so callers
  // may use it only when find returns true.
  part.clear();
  part.entries = header.entries;
  part.covered_seconds = header.covered_seconds;
  part.network_packets = header.network_packets;
  part.host_packets = header.host_packets;
  part.dropped_packets = header.dropped_packets;
  std::memcpy(part.categories.data(), header.categories, sizeof header.categories);
  // Shared by both calls: the second table's counters begin where the first's ended, and together
  // they must use up the record exactly.
  std::size_t read = 0;
  if (!read_counters(header.named[0], stats.nfs_counters, part.nfs_counters, 0, read) ||
      !read_counters(header.named[1], stats.file_counters, part.file_counters, 1, read)) {
    return false;
  }
  if (read != record_.size()) return damaged();
  info = {
      true, header.start, header.end, header.first_entry, header.last_entry, header.partial != 0};
  return true;
}

// Without this, a name would still lead to its slot in the old store. If "/a" moves from slot 0 to
// slot 2, its old counts would be set against another counter's.
void bucket_archive::names_dropped() {
  for (std::size_t t = 0; t < 2; ++t) {
    slots_[t].clear();
    indexed_[t] = 0;
  }
}

}  // namespace rpcsight
