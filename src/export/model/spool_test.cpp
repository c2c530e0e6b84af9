// The spool: its file has no name, and what it reads back must be what
// was written, or the replay fails.
#include "export/model/spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight {
namespace {

namespace fs = std::filesystem;

// TMPDIR set for the life of the object.
class scoped_tmpdir {
 public:
  explicit scoped_tmpdir(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~scoped_tmpdir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  scoped_tmpdir(const scoped_tmpdir&) = delete;
  scoped_tmpdir& operator=(const scoped_tmpdir&) = delete;

 private:
  std::string old_;
};

// The descriptor of this process that leads into `folder`, -1 if none:
// an unnamed file shows there as "FOLDER/#INODE (deleted)".
int descriptor_into(const std::string& folder) {
  std::error_code ignored;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ignored)) {
    const std::string link = fs::read_symlink(fd.path(), ignored).string();
    if (link.starts_with(folder + "/")) return std::stoi(fd.path().filename().string());
  }
  return -1;
}

counter_counts counts(std::uint64_t total) {
  counter_counts c;
  c.total = total;
  c.proc_counts[0] = total;
  return c;
}

// The slot numbers stand out in the file's bytes, so that a test can find
// and change them, and so does the first bucket's first entry.
constexpr std::uint32_t HIGH_SLOT = 4242;
constexpr wall_seconds FIRST_ENTRY = 1111;

struct replayed {
  bucket_info bucket;
  std::int32_t entries;
  std::vector<std::size_t> nfs_slots, file_slots;
};

std::vector<std::size_t> named_slots(const named_figures& table) {
  std::vector<std::size_t> slots;
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table.named(slot)) slots.push_back(slot);
  }
  return slots;
}

// Buckets past the first two, enough to have the first ones written out
// of the file's buffer.
constexpr int MORE_BUCKETS = 100;

// Two buckets appended to a fresh spool, then many small ones.
void fill(bucket_spool& spool) {
  figures first;
  first.entries = 1;
  first.nfs_counters.add(3, counts(5));
  first.nfs_counters.add(HIGH_SLOT, counts(7));
  first.file_counters.add(1, counts(2));
  ASSERT_TRUE(spool.append({true, 600, 1200, FIRST_ENTRY, 1199, true}, first)) << spool.error();
  figures second;
  second.entries = 2;
  second.nfs_counters.add(10, counts(4));
  second.nfs_counters.add(HIGH_SLOT, counts(1));
  ASSERT_TRUE(spool.append({true, 1200, 1800, 1200, 1500, false}, second)) << spool.error();
  figures small;
  small.entries = 1;
  small.nfs_counters.add(0, counts(1));
  for (int i = 0; i < MORE_BUCKETS; ++i) {
    const wall_seconds start = 1800 + 600 * i;
    ASSERT_TRUE(spool.append({true, start, start + 600, start, start, false}, small))
        << spool.error();
  }
}

bool replay(bucket_spool& spool, std::vector<replayed>& got) {
  return spool.replay([&](const bucket_info& bucket, const figures& part) {
    got.push_back(
        {bucket, part.entries, named_slots(part.nfs_counters), named_slots(part.file_counters)});
  });
}

TEST(BucketSpool, KeepsItsBucketsInAnUnnamedFileOfTmpdir) {
  rpcsight_test::temp_dir dir;
  const scoped_tmpdir tmpdir(dir.path());
  bucket_spool spool;
  fill(spool);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_GE(descriptor_into(dir.path()), 0);
  for (int round = 0; round < 2; ++round) {
    std::vector<replayed> got;
    ASSERT_TRUE(replay(spool, got)) << spool.error();
    ASSERT_EQ(got.size(), 2u + MORE_BUCKETS);
    EXPECT_EQ(got[0].bucket.start, 600);
    EXPECT_EQ(got[0].bucket.first_entry, FIRST_ENTRY);
    EXPECT_EQ(got[0].bucket.last_entry, 1199);
    EXPECT_TRUE(got[0].bucket.partial);
    EXPECT_FALSE(got[1].bucket.partial);
    EXPECT_EQ(got[0].entries, 1);
    EXPECT_EQ(got[0].nfs_slots, (std::vector<std::size_t>{3, HIGH_SLOT}));
    EXPECT_EQ(got[0].file_slots, (std::vector<std::size_t>{1}));
    EXPECT_EQ(got[1].bucket.end, 1800);
    EXPECT_EQ(got[1].nfs_slots, (std::vector<std::size_t>{10, HIGH_SLOT}));
    EXPECT_TRUE(got[1].file_slots.empty());
  }
}

// What else wrote into the file, as the output once did, is found before
// a slot read back is used: a table never grows to a slot that was never
// written.
TEST(BucketSpool, ASlotReadBackThatWasNeverWrittenFailsTheReplay) {
  const struct {
    const char* name;
    std::uint32_t occurrence;  // of HIGH_SLOT in the file, from 0
    std::uint32_t slot;        // written in its place
  } rows[] = {
      {"past every slot written", 0, 3000000000u},
      {"one past the highest", 1, HIGH_SLOT + 1},
      {"before the bucket's slot before it", 1, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rpcsight_test::temp_dir dir;
    const scoped_tmpdir tmpdir(dir.path());
    bucket_spool spool;
    fill(spool);
    const int fd = descriptor_into(dir.path());
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), st.st_size);
    char pattern[sizeof HIGH_SLOT];
    std::memcpy(pattern, &HIGH_SLOT, sizeof pattern);
    std::size_t at = bytes.find(std::string_view(pattern, sizeof pattern));
    for (std::uint32_t i = 0; i < row.occurrence && at != std::string::npos; ++i) {
      at = bytes.find(std::string_view(pattern, sizeof pattern), at + 1);
    }
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(::pwrite(fd, &row.slot, sizeof row.slot, static_cast<off_t>(at)),
              static_cast<ssize_t>(sizeof row.slot));

    std::vector<replayed> got;
    EXPECT_FALSE(replay(spool, got));
    EXPECT_EQ(spool.error(), "cannot read a temporary file: it does not hold what was written");
    for (const replayed& r : got) {
      for (std::size_t slot : r.nfs_slots) EXPECT_LE(slot, HIGH_SLOT);
    }
  }
}

// A bucket's entries read back must lie within it.
TEST(BucketSpool, AnEntryDateReadBackOutsideItsBucketFailsTheReplay) {
  rpcsight_test::temp_dir dir;
  const scoped_tmpdir tmpdir(dir.path());
  bucket_spool spool;
  fill(spool);
  const int fd = descriptor_into(dir.path());
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), st.st_size);
  const std::string_view pattern(reinterpret_cast<const char*>(&FIRST_ENTRY), sizeof FIRST_ENTRY);
  const std::size_t at = bytes.find(pattern);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(pattern, at + 1), std::string::npos);
  const wall_seconds past_the_end = 1200;
  ASSERT_EQ(::pwrite(fd, &past_the_end, sizeof past_the_end, static_cast<off_t>(at)),
            static_cast<ssize_t>(sizeof past_the_end));
  std::vector<replayed> got;
  EXPECT_FALSE(replay(spool, got));
  EXPECT_EQ(spool.error(), "cannot read a temporary file: it does not hold what was written");
  EXPECT_TRUE(got.empty());
}

TEST(BucketSpool, AFileOverwrittenWithOtherBytesFailsTheReplay) {
  rpcsight_test::temp_dir dir;
  const scoped_tmpdir tmpdir(dir.path());
  bucket_spool spool;
  fill(spool);
  const int fd = descriptor_into(dir.path());
  ASSERT_GE(fd, 0);
  // What the JSON output wrote there, its start over and over.
  std::string text;
  while (text.size() < 4096) text += "{\"schema_version\":1,\"reports\":[\n";
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  std::vector<replayed> got;
  EXPECT_FALSE(replay(spool, got));
  EXPECT_EQ(spool.error(), "cannot read a temporary file: it does not hold what was written");
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace rpcsight
