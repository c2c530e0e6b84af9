// The line reader against the plain line rule: lines and pieces, NUL bytes,
// reads of any size and where they land, and read errors.
#include "scan/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stats/log_stats.h"

namespace rpcsight {
namespace {

std::vector<std::string> read_all(std::string_view data, std::size_t step = SIZE_MAX) {
  string_source source(data, step);
  line_reader in(source);
  std::vector<std::string> lines;
  std::string_view line;
  while (in.next(line)) lines.emplace_back(line);
  return lines;
}

TEST(LineReader, SplitsLinesKeepingTheirLineFeeds) {
  EXPECT_EQ(read_all("a\n\nbc\nlast"), (std::vector<std::string>{"a\n", "\n", "bc\n", "last"}));
  EXPECT_TRUE(read_all("").empty());
}

TEST(LineReader, CutsLongLinesIntoPiecesOfAtMost8191Bytes) {
  const std::size_t piece = LINE_BUFFER_SIZE - 1;
  std::string long_line = std::string(10000, 'x') + "\n";
  std::vector<std::string> lines = read_all(long_line + "next\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(piece, 'x'));
  EXPECT_EQ(lines[1], std::string(10000 - piece, 'x') + "\n");
  EXPECT_EQ(lines[2], "next\n");

  // A line of exactly 8191 characters leaves its line feed for a piece alone.
  lines = read_all(std::string(piece, 'y') + "\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\n");
}

// After each line, its end in the stream: the bytes after a NUL, which the
// line leaves out, and the bytes of the pieces before it count.
TEST(LineReader, TellsWhereTheLinesHandedOutEnd) {
  const std::string data = "a\n" + std::string("b\0c\n", 4) + std::string(9000, 'x') + "\nend";
  const std::uint64_t ends[] = {2, 6, 6 + LINE_BUFFER_SIZE - 1, 6 + 9001, data.size()};
  for (std::size_t step : {std::size_t{3}, SIZE_MAX}) {
    SCOPED_TRACE("read size " + std::to_string(step));
    string_source source(data, step);
    line_reader in(source);
    std::string_view line;
    for (const std::uint64_t end : ends) {
      ASSERT_TRUE(in.next(line));
      EXPECT_EQ(in.lines_end(), end);
    }
    EXPECT_FALSE(in.next(line));
  }
}

TEST(LineReader, GivesTheSameLinesWhateverTheReadSizes) {
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    data += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '-') + "\n";
    if (i % 500 == 0) data += std::string(20000, 'z') + "\n";
  }
  std::vector<std::string> whole = read_all(data);
  for (std::size_t step : {1, 7, 4096, 8191, 8192, 100000}) {
    SCOPED_TRACE("read size " + std::to_string(step));
    EXPECT_EQ(read_all(data, step), whole);
  }
}

TEST(LineReader, ALineEndsAtItsFirstNulByte) {
  using namespace std::string_literals;
  std::vector<std::string> lines = read_all("# be\0gin\n\0\nok\n#\0"s);
  EXPECT_EQ(lines, (std::vector<std::string>{"# be", "", "ok\n", "#"}));
  // Across reads of one byte the NUL is found as well.
  const std::string data = "ab\0cd\nef\0\n"s;
  string_source source(data, 1);
  line_reader in(source);
  std::string_view line;
  ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line, "ab");
  ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line, "ef");
  EXPECT_FALSE(in.next(line));
}

// Hands out the data in reads of random sizes, as a pipe does.
class random_step_source : public byte_source {
 public:
  random_step_source(std::string_view data, unsigned seed) : data_(data), random_(seed) {}
  ssize_t read(char* buffer, std::size_t size) override {
    std::size_t step = std::uniform_int_distribution<std::size_t>(1, 300)(random_);
    if (step > 290) step = 70000;
    std::size_t n = std::min({size, step, data_.size()});
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view data_;
  std::mt19937 random_;
};

// The line rule spelled out the plain way: a piece is everything up to and
// including the first line feed among the next 8191 bytes, or those 8191
// bytes, or what is left at the end; its text ends at its first NUL.
std::vector<std::string> plain_lines(std::string_view data) {
  const std::size_t piece = LINE_BUFFER_SIZE - 1;
  std::vector<std::string> lines;
  while (!data.empty()) {
    std::size_t window = std::min(data.size(), piece);
    std::size_t feed = data.substr(0, window).find('\n');
    std::size_t length = feed == std::string_view::npos ? window : feed + 1;
    std::string_view text = data.substr(0, length);
    lines.emplace_back(text.substr(0, text.find('\0')));
    data.remove_prefix(length);
  }
  return lines;
}

TEST(LineReader, MatchesThePlainLineRuleOnRandomData) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Lines of every length around the 64-byte steps of the search, some
    // longer than a piece, and now and then a NUL.
    std::string data;
    // Some rounds run through the buffer several times.
    std::size_t size =
        std::uniform_int_distribution<std::size_t>(0, round % 4 == 0 ? 600000 : 60000)(random);
    int long_lines = round % 3;
    while (data.size() < size) {
      std::size_t length = std::uniform_int_distribution<std::size_t>(0, 200)(random);
      if (long_lines > 0 && std::uniform_int_distribution<int>(0, 40)(random) == 0) {
        length = std::uniform_int_distribution<std::size_t>(8000, 25000)(random);
      }
      for (std::size_t i = 0; i < length; ++i) {
        char c = static_cast<char>('a' + i % 26);
        if (std::uniform_int_distribution<int>(0, 3000)(random) == 0) c = '\0';
        data += c;
      }
      data += '\n';
    }
    if (round % 2 == 1 && !data.empty()) data.pop_back();  // no line feed at the end

    const std::vector<std::string> expected = plain_lines(data);
    random_step_source source(data, static_cast<unsigned>(round));
    line_reader in(source);
    std::vector<std::string> lines;
    std::string_view line;
    while (in.next(line)) lines.emplace_back(line);
    ASSERT_EQ(lines, expected);
  }
}

// Notes where each read lands and how much it asks for, and gives at most
// `step` bytes.
class recording_source : public byte_source {
 public:
  recording_source(std::string_view data, std::size_t step) : data_(data), step_(step) {}
  ssize_t read(char* buffer, std::size_t size) override {
    if (reinterpret_cast<std::uintptr_t>(buffer) % 4096 != offset_ % 4096) ++misplaced;
    sizes.push_back(size);
    const std::size_t n = std::min({size, step_, data_.size()});
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  std::size_t misplaced = 0;
  std::vector<std::size_t> sizes;

 private:
  std::string_view data_;
  std::size_t step_;
  std::size_t offset_ = 0;
};

TEST(LineReader, ReadsLandAtTheirOffsetWithinAPage) {
  std::string data;
  for (int i = 0; data.size() < 3 * line_reader::READ_SIZE + 5000; ++i) {
    data +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 150), '-') + "\n";
  }
  // Whole reads, as from a file, and the short reads of a pipe.
  for (std::size_t step : {SIZE_MAX, std::size_t{65536}, std::size_t{1000}, std::size_t{1}}) {
    SCOPED_TRACE("read size " + std::to_string(step));
    recording_source source(data, step);
    line_reader in(source);
    std::size_t bytes = 0;
    std::string_view line;
    while (in.next(line)) bytes += line.size();
    EXPECT_EQ(bytes, data.size());
    EXPECT_EQ(source.misplaced, 0u);
    if (step == SIZE_MAX) {
      // A file is read in whole reads, up to the one that meets its end and
      // the one that finds nothing more.
      ASSERT_EQ(source.sizes.size(), data.size() / line_reader::READ_SIZE + 2);
      for (std::size_t i = 0; i + 1 < source.sizes.size(); ++i) {
        EXPECT_EQ(source.sizes[i], line_reader::READ_SIZE) << "read " << i;
      }
    }
  }
}

// Gives `data` in reads of at most `step` bytes, then fails.
class failing_source : public byte_source {
 public:
  explicit failing_source(std::string_view data, std::size_t step = SIZE_MAX)
      : data_(data), step_(step) {}
  ssize_t read(char* buffer, std::size_t size) override {
    if (data_.empty()) {
      errno = EIO;
      return -1;
    }
    std::size_t n = std::min({size, step_, data_.size()});
    std::copy_n(data_.data(), n, buffer);
    data_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view data_;
  std::size_t step_;
};

TEST(LineReader, AReadErrorEndsTheInputAndIsKept) {
  failing_source source("one\ntwo");
  line_reader in(source);
  EXPECT_TRUE(in.start());
  std::string_view line;
  ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line, "one\n");
  // The line the error cut short is lost.
  EXPECT_FALSE(in.next(line));
  EXPECT_EQ(in.error(), EIO);

  failing_source at_once("");
  line_reader unreadable(at_once);
  EXPECT_FALSE(unreadable.start());
}

TEST(LineReader, AReadErrorFarIntoTheInputKeepsEveryWholeLineBeforeIt) {
  // Far past the first read, in reads that each give less than asked.
  std::string data;
  for (int i = 0; i < 200000; ++i) data += "line " + std::to_string(i) + "\n";
  data += "cut short";
  std::vector<std::string> expected = plain_lines(data);
  expected.pop_back();
  for (std::size_t step : {std::size_t{1000}, SIZE_MAX}) {
    SCOPED_TRACE("read size " + std::to_string(step));
    failing_source source(data, step);
    line_reader in(source);
    std::vector<std::string> lines;
    std::string_view line;
    while (in.next(line)) lines.emplace_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(in.error(), EIO);
  }
}

}  // namespace
}  // namespace rpcsight
