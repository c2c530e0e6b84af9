// The input read back whole: every format, the logs in order, standard
// input wherever it is listed, and what it tells its meter.
#include "export/input/log_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/log_input_test.h"
#include "run_tool.h"
#include "test_compressors.h"

namespace rpcsight {
namespace {

using rpcsight_test::bzip2_of;
using rpcsight_test::compressor;
using rpcsight_test::gzip_of;
using rpcsight_test::log_text;
using rpcsight_test::lz4_of;
using rpcsight_test::on_path;
using rpcsight_test::read_file;
using rpcsight_test::run_command;
using rpcsight_test::skippable_frame;
using rpcsight_test::temp_dir;
using rpcsight_test::twice;
using rpcsight_test::with_xz_dictionary;
using rpcsight_test::write_file;
using rpcsight_test::xz_of;
using rpcsight_test::zstd_frame_with_window;
using rpcsight_test::zstd_of;
using namespace input_test;

// The text compressed by `make` after a skippable frame of `size` bytes.
compressor after_skippable(std::size_t size, const compressor& make) {
  return [size, make](std::string_view text) {
    return skippable_frame(std::string(size - 8, '\x5a')) + make(text);
  };
}

// `bytes` cut at the offsets `cuts`, in order.
std::vector<std::string> in_pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    pieces.push_back(bytes.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(bytes.substr(from));
  return pieces;
}

TEST(LogInput, ReadsEveryFormatBackToItsText) {
  struct row {
    const char* name;
    compressor make;
  };
  const std::vector<row> rows = {
      {"plain", [](std::string_view text) { return std::string(text); }},
      {"gzip", gzip_of},
      {"gzip, two members", twice(gzip_of)},
      {"xz", xz_of},
      {"xz, two streams", twice(xz_of)},
      {"zstd", zstd_of},
      {"zstd, two frames", twice(zstd_of)},
      // pzstd's shape: each frame after a skippable one that holds its size.
      {"zstd after skippable frames", twice([](std::string_view text) {
         return skippable_frame("\x10\x00\x00\x00") + zstd_of(text);
       })},
      {"bzip2", bzip2_of},
      {"bzip2, two streams", twice(bzip2_of)},
      {"lz4", lz4_of},
      {"lz4, two frames", twice(lz4_of)},
      // Skippable frames of any length before the first frame.
      {"lz4 after a skippable frame of 100 bytes", after_skippable(100, lz4_of)},
      {"lz4 after a skippable frame of 200 KiB", after_skippable(200 << 10, lz4_of)},
      {"zstd after a skippable frame of 100 bytes", after_skippable(100, zstd_of)},
      {"zstd after a skippable frame of 200 KiB", after_skippable(200 << 10, zstd_of)},
  };
  // Reads of a byte or a few go through every decoder's state on a short
  // text; the long one spans several blocks of compressed input.
  const std::string short_text = log_text(40000);
  const std::string long_text = log_text(2000000);
  temp_dir dir;
  for (const row& r : rows) {
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, READ_SIZE}) {
      SCOPED_TRACE(std::string(r.name) + ", reads of " + std::to_string(step));
      const std::string& text = step < 4096 ? short_text : long_text;
      const std::string path = dir.file("log");
      const std::string file = r.make(text);
      if (&text == &long_text && file != text) {
        ASSERT_GT(file.size(), 2 * READ_SIZE);
      }
      write_file(path, file);
      log_input in({path});
      ASSERT_TRUE(in.open_all()) << in.error_message();
      const read_back back = read_all(in, step);
      EXPECT_EQ(back.end, 0) << in.error_message();
      EXPECT_EQ(in.error_message(), "");
      EXPECT_TRUE(back.bytes == text) << "read " << back.bytes.size() << " of " << text.size();
      // Only the end of input follows it.
      char byte;
      EXPECT_EQ(in.read(&byte, 1), 0);
    }
  }
}

TEST(LogInput, ReadsTheLogsInOrderOneLogAtATime) {
  temp_dir dir;
  const std::vector<std::string> paths = {dir.file("rpcsight.log.3.gz"), dir.file("empty.log"),
                                          dir.file("rpcsight.log.2"),
                                          dir.file("rpcsight.log.1.zst"), dir.file("rpcsight.log")};
  // The first one breaks off inside a line, which the next one finishes.
  const std::vector<std::string> texts = {"# startlog\n# begin\n# e", "", "nd\n# begin\n",
                                          log_text(300000), "# end\n# endlog\n"};
  write_file(paths[0], gzip_of(texts[0]));
  write_file(paths[1], texts[1]);
  write_file(paths[2], texts[2]);
  write_file(paths[3], zstd_of(texts[3]));
  write_file(paths[4], texts[4]);

  log_input in(paths);
  ASSERT_TRUE(in.open_all()) << in.error_message();
  std::uint64_t sizes = 0;
  for (const std::string& path : paths) sizes += std::filesystem::file_size(path);
  EXPECT_TRUE(in.figures().total_known);
  EXPECT_EQ(in.figures().total, sizes);
  EXPECT_EQ(in.figures().bytes_read, 0u);

  // Reads larger than any log give each non-empty log whole, in a read or
  // more of its own.
  const read_back back = read_all(in, std::size_t{1} << 20);
  EXPECT_EQ(back.end, 0) << in.error_message();
  EXPECT_EQ(back.bytes, texts[0] + texts[1] + texts[2] + texts[3] + texts[4]);
  std::vector<std::size_t> ends;
  std::size_t end = 0;
  for (std::size_t n : back.reads) ends.push_back(end += n);
  end = 0;
  for (const std::string& text : texts) {
    end += text.size();
    EXPECT_NE(std::find(ends.begin(), ends.end(), end), ends.end()) << "no read ends at " << end;
  }
  EXPECT_EQ(back.reads.front(), texts[0].size());
  EXPECT_EQ(back.reads.back(), texts[4].size());
  EXPECT_EQ(in.figures().bytes_read, sizes);
  EXPECT_EQ(in.figures().file, paths.back());
}

TEST(LogInput, ReadsAPlainLogAtTheSizesAskedFor) {
  temp_dir dir;
  const std::string path = dir.file("rpcsight.log");
  const std::string text = log_text(10000);
  write_file(path, text);
  log_input in({path});
  // Its first bytes were looked at, not taken: every read is the size asked
  // for up to the end, as on the file itself.
  const read_back back = read_all(in, 4096);
  EXPECT_EQ(back.reads, (std::vector<std::size_t>{4096, 4096, 1808}));
  EXPECT_EQ(back.bytes, text);
  EXPECT_EQ(in.figures().bytes_read, 10000u);
}

TEST(LogInput, ALogShorterThanAMagicNumberOrNotQuiteOneIsPlain) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {""s,
                                          "\x1f"s,
                                          "\x1f\x8c more\n"s,
                                          "\x28\xb5\x2f"s,
                                          "\xfd\x37\x7a\x58\x5a"s,
                                          "\xfd\x37\x7a\x58\x5a\x01"s,
                                          "BZh9"s,
                                          "BZh91AY"s,
                                          "LZIP"s,
                                          "\x5a\x2a\x4d"s,
                                          "# startlog\n"s};
  temp_dir dir;
  for (const std::string& text : texts) {
    SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
    write_file(dir.file("log"), text);
    log_input from_file({dir.file("log")});
    EXPECT_EQ(read_all(from_file).bytes, text);
    // A pipe gives them one at a time, so that the magic number is looked
    // for across reads.
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    piped_input pipe(pieces);
    log_input from_pipe({}, pipe.fd());
    const read_back back = read_all(from_pipe);
    EXPECT_EQ(back.end, 0) << from_pipe.error_message();
    EXPECT_EQ(back.bytes, text);
  }
}

TEST(LogInput, ReadsStandardInputAsItsPipeGivesIt) {
  using namespace std::string_literals;
  const std::string text = log_text(200000, 2);
  const std::string zipped = gzip_of(text);
  struct row {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"plain, larger than the pipe", {text}, text},
      {"gzip", {zipped}, text},
      {"gzip, magic number split", {zipped.substr(0, 1), zipped.substr(1)}, text},
      {"gzip, first bytes one by one",
       {zipped.substr(0, 1), zipped.substr(1, 1), zipped.substr(2)},
       text},
      // Between two members, the next one's magic number cut in two.
      {"gzip, two members split between their magic bytes",
       {zipped + "\x1f"s, zipped.substr(1)},
       text + text},
      {"xz", {xz_of(text)}, text},
      {"zstd in pieces", {zstd_of(text).substr(0, 3), zstd_of(text).substr(3)}, text},
      {"zstd after a skippable frame, first bytes one by one",
       [&text] {
         const std::string file = skippable_frame("\x10\x00\x00\x00"s) + zstd_of(text);
         std::vector<std::string> pieces;
         for (std::size_t i = 0; i < 16; ++i) pieces.push_back(file.substr(i, 1));
         pieces.push_back(file.substr(16));
         return pieces;
       }(),
       text},
      {"bzip2 in pieces", {bzip2_of(text).substr(0, 5), bzip2_of(text).substr(5)}, text},
      {"lz4", {lz4_of(text)}, text},
      // The bytes looked at past skippable frames are the decoder's too.
      {"lz4 after a skippable frame of 100 bytes, first bytes in pieces",
       in_pieces(after_skippable(100, lz4_of)(text), {3, 40, 70}), text},
      {"lz4 after a skippable frame of 200 KiB, in pieces",
       in_pieces(after_skippable(200 << 10, lz4_of)(text), {6, 70000, 204799, 204801}), text},
      {"zstd after a skippable frame of 100 bytes", {after_skippable(100, zstd_of)(text)}, text},
      {"zstd after a skippable frame of 200 KiB, in pieces",
       in_pieces(after_skippable(200 << 10, zstd_of)(text), {8, 204800, 204802}), text},
      // More than a block of the decoder's input.
      {"lz4 after a skippable frame of 600 KiB", {after_skippable(600 << 10, lz4_of)(text)}, text},
      {"empty", {}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    piped_input pipe(r.pieces);
    log_input in({}, pipe.fd());
    ASSERT_TRUE(in.open_all()) << in.error_message();
    EXPECT_FALSE(in.figures().total_known);
    EXPECT_EQ(in.figures().file, "standard input");
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, 0) << in.error_message();
    EXPECT_TRUE(back.bytes == r.expected) << back.bytes.size() << " bytes of " << r.expected.size();
    // Every byte of the pipe, compressed ones as they were.
    std::size_t piped = 0;
    for (const std::string& piece : r.pieces) piped += piece.size();
    EXPECT_EQ(in.figures().bytes_read, piped);
  }
}

TEST(LogInput, ReadsStandardInputWhereverItIsListed) {
  const std::string text = log_text(200000, 2);
  // "-" among logs stands for it where it is.
  temp_dir dir;
  write_file(dir.file("a.log"), "first\n");
  write_file(dir.file("c.log.gz"), gzip_of("third\n"));
  {
    piped_input pipe({zstd_of("second\n")});
    log_input in({dir.file("a.log"), "-", dir.file("c.log.gz")}, pipe.fd());
    EXPECT_EQ(read_all(in).bytes, "first\nsecond\nthird\n");
    EXPECT_FALSE(in.figures().total_known);
  }

  // A regular file as standard input is read from where it stands, its
  // first bytes looked at there.
  write_file(dir.file("stdin.xz"), "skip" + xz_of(text));
  const int fd = ::open(dir.file("stdin.xz").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  {
    log_input in({"-"}, fd);
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, 0) << in.error_message();
    EXPECT_TRUE(back.bytes == text);
  }
  // It is not the input's to close.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
  ::close(fd);
}

TEST(LogInput, ReadsLogsMadeByTheCompressionTools) {
  temp_dir dir;
  const std::string text = log_text(500000, 4);
  write_file(dir.file("rpcsight.log"), text);
  for (const char* tool : {"gzip", "xz", "zstd", "pzstd", "bzip2", "lz4"}) {
    SCOPED_TRACE(tool);
    if (!on_path(tool)) {
      if (rpcsight_test::in_ci()) ADD_FAILURE() << tool << " is not installed";
      std::cout << "skipped: " << tool << " is not installed\n";
      continue;
    }
    const rpcsight_test::tool_result made =
        run_command({tool, "-c", "-q", dir.file("rpcsight.log")});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    ASSERT_NE(made.out, text);
    write_file(dir.file("compressed"), made.out);
    log_input in({dir.file("compressed")});
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, 0) << in.error_message();
    EXPECT_TRUE(back.bytes == text);
  }
}

// Notes what the input tells its meter: "u" for an update, "c" for a
// clear, and the figures of the last update.
class recording_meter : public progress_meter {
 public:
  explicit recording_meter(bool enabled = true) : enabled_(enabled) {}
  bool enabled() const override { return enabled_; }
  void update(const progress_figures& figures) override {
    calls += 'u';
    last = figures;
    file = figures.file;
  }
  void clear() override { calls += 'c'; }

  std::string calls;
  progress_figures last;
  std::string file;

 private:
  bool enabled_;
};

TEST(LogInput, TellsItsMeterAfterEveryReadAndClearsItAtTheEnd) {
  temp_dir dir;
  const std::string path = dir.file("rpcsight.log.2.gz");
  write_file(path, gzip_of(log_text(100000)));
  const std::uint64_t size = std::filesystem::file_size(path);
  {
    recording_meter meter;
    log_input in({path});
    in.show_progress(meter);
    std::vector<char> buffer(16384);
    ASSERT_GT(in.read(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(meter.calls, "u");
    EXPECT_TRUE(meter.last.total_known);
    EXPECT_EQ(meter.last.total, size);
    EXPECT_GT(meter.last.bytes_read, 0u);
    EXPECT_EQ(meter.file, path);
    while (in.read(buffer.data(), buffer.size()) > 0) {
    }
    // Cleared once the input has ended, before anything else is written.
    EXPECT_EQ(meter.calls.back(), 'c');
    EXPECT_EQ(meter.last.bytes_read, size);
  }

  // At a failure, before its message is written.
  const std::string damaged = dir.file("damaged.gz");
  std::string file = gzip_of(log_text(300000));
  file[file.size() / 2] ^= 0x55;
  file[file.size() / 2 + 1] ^= 0x55;
  write_file(damaged, file);
  {
    recording_meter meter;
    log_input in({damaged});
    in.show_progress(meter);
    std::vector<char> buffer(4096);
    while (in.read(buffer.data(), buffer.size()) > 0) {
    }
    ASSERT_NE(in.error_message(), "");
    ASSERT_GT(meter.calls.size(), 1u);
    EXPECT_EQ(meter.calls.back(), 'c');
  }

  // A meter that shows nothing is never told.
  {
    recording_meter meter(false);
    log_input in({path});
    in.show_progress(meter);
    EXPECT_EQ(read_all(in).end, 0);
    EXPECT_EQ(meter.calls, "");
  }
}

}  // namespace
}  // namespace rpcsight
