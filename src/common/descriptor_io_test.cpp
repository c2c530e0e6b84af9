// The descriptor loops: a read at an offset leaves the position alone, and
// a write goes on after a short write and says what stopped it.
#include "common/descriptor_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "run_tool.h"

namespace rpcsight {
namespace {

using rpcsight_test::read_file;
using rpcsight_test::temp_dir;
using rpcsight_test::write_file;

TEST(ReadSome, ReadsAtAnOffsetWithoutMovingThePosition) {
  temp_dir dir;
  write_file(dir.file("f"), "0123456789");
  const int fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char bytes[4];
  ASSERT_EQ(read_some(fd, bytes, 4, 6), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  ASSERT_EQ(read_some(fd, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "012");
  EXPECT_EQ(read_some(fd, bytes, 4, 10), 0);
  ::close(fd);
  EXPECT_EQ(read_some(fd, bytes, 4), -1);
  EXPECT_EQ(errno, EBADF);
}

// A pipe that takes no more without blocking cuts a large write short:
// the rest is tried, the error is the one that stopped it, and the bytes
// the pipe took are there in order.
TEST(WriteAll, GoesOnAfterAShortWriteAndTellsTheErrorThatStopsIt) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int room = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  std::string bytes;
  for (int i = 0; i < room + 5000; ++i) bytes += static_cast<char>('a' + i % 26);
  EXPECT_EQ(write_all(ends[1], bytes.data(), bytes.size()), EAGAIN);
  std::string taken(bytes.size(), '\0');
  EXPECT_EQ(::read(ends[0], taken.data(), taken.size()), room);
  taken.resize(static_cast<std::size_t>(room));
  EXPECT_EQ(taken, bytes.substr(0, taken.size()));
  ::close(ends[0]);
  ::close(ends[1]);

  temp_dir dir;
  const int fd = ::open(dir.file("f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_all(fd, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(write_all(fd, bytes.data(), 0), 0);
  ::close(fd);
  EXPECT_EQ(read_file(dir.file("f")), bytes);
}

}  // namespace
}  // namespace rpcsight
