#include "export/input/log_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/descriptor_io.h"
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

constexpr std::size_t READ_SIZE = std::size_t{256} * 1024;

struct read_back {
  std::string bytes;
  std::vector<std::size_t> reads;  // the count of every read that gave bytes
  ssize_t end = 0;                 // what the last read returned: 0 or -1
  int error = 0;
};

read_back read_all(log_input& in, std::size_t step = READ_SIZE) {
  std::vector<char> buffer(step);
  read_back result;
  for (;;) {
    const ssize_t n = in.read(buffer.data(), step);
    if (n <= 0) {
      result.end = n;
      result.error = n < 0 ? errno : 0;
      return result;
    }
    result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    result.reads.push_back(static_cast<std::size_t>(n));
  }
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Standard input as a pipe that a child process fills with `pieces`, each
// written once the pipe is empty: a read then never takes bytes of two
// pieces, so a test chooses where the reads of a pipe end.
class piped_input {
 public:
  explicit piped_input(const std::vector<std::string>& pieces) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end_ = ends[0];
    writer_ = ::fork();
    if (writer_ < 0) throw std::runtime_error("fork failed");
    if (writer_ == 0) {
      // A reader that stops early closes its end: the writer then fails
      // with EPIPE and ends, instead of the signal.
      ::signal(SIGPIPE, SIG_IGN);
      ::close(ends[0]);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) wait_until_drained(ends[1]);
        if (write_all(ends[1], pieces[i].data(), pieces[i].size()) != 0) ::_exit(0);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
  }
  ~piped_input() {
    ::close(read_end_);
    // A writer still waiting for the pipe to drain would wait for ever.
    ::kill(writer_, SIGKILL);
    ::waitpid(writer_, nullptr, 0);
  }
  piped_input(const piped_input&) = delete;
  piped_input& operator=(const piped_input&) = delete;
  int fd() const { return read_end_; }

 private:
  static void wait_until_drained(int write_end) {
    int waiting = 0;
    while (::ioctl(write_end, FIONREAD, &waiting) == 0 && waiting > 0) ::usleep(1000);
  }

  int read_end_ = -1;
  pid_t writer_ = -1;
};

// The descriptors open below `end`, the listing's own among them.
std::size_t open_descriptors(std::size_t end = SIZE_MAX) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::stoul(entry.path().filename().string()) < end) ++count;
  }
  return count;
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

TEST(LogInput, ReadsStandardInputWhereverItIsListed) {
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

TEST(LogInput, ALogThatCannotBeOpenedFailsTheRunBeforeAnyRead) {
  temp_dir dir;
  write_file(dir.file("good.log"), "# startlog\n");
  std::filesystem::create_directory(dir.file("logs"));
  struct row {
    std::vector<std::string> paths;
    std::string message;
    int error;
  };
  const std::vector<row> rows = {
      {{dir.file("good.log"), dir.file("missing.log")},
       "cannot open \"" + dir.file("missing.log") + "\": No such file or directory",
       ENOENT},
      {{dir.file("logs")}, "cannot open \"" + dir.file("logs") + "\": Is a directory", EISDIR},
      // The first that cannot be opened is named.
      {{dir.file("logs"), dir.file("missing.log")},
       "cannot open \"" + dir.file("logs") + "\": Is a directory",
       EISDIR},
      {{dir.file("good.log"), dir.file("good.log/x")},
       "cannot open \"" + dir.file("good.log/x") + "\": Not a directory",
       ENOTDIR},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    log_input in(r.paths);
    EXPECT_FALSE(in.open_all());
    EXPECT_EQ(in.error_message(), r.message);
    const read_back back = read_all(in);
    EXPECT_EQ(back.bytes, "");
    EXPECT_EQ(back.end, -1);
    EXPECT_EQ(back.error, r.error);
    EXPECT_EQ(in.figures().bytes_read, 0u);
  }

  // Without open_all(), the first read finds it all the same.
  log_input in({dir.file("good.log"), dir.file("missing.log")});
  EXPECT_EQ(read_all(in).bytes, "");
  EXPECT_EQ(in.error_message(),
            "cannot open \"" + dir.file("missing.log") + "\": No such file or directory");

  // Standard input as a directory.
  const int fd = ::open(dir.file("logs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  log_input from_directory({}, fd);
  EXPECT_FALSE(from_directory.open_all());
  EXPECT_EQ(from_directory.error_message(), "cannot open standard input: Is a directory");
  ::close(fd);
}

// One in a format that is recognised but not read, or whose first frame asks
// for a window over the limit, fails like a missing one, before anything is
// read, where its first bytes can be looked at then: a regular file, or the
// first log. Later on a pipe, it ends the stream after the logs before it.
TEST(LogInput, ALogThatCannotBeReadAtAllFailsTheRunBeforeAnyRead) {
  using namespace std::string_literals;
  const std::string text = log_text(20000);
  const std::string long_window =
      skippable_frame("\x10\x00\x00\x00"s) + zstd_frame_with_window(text, 21, 0);
  const struct {
    const char* name;
    std::string file;
    std::string reason;  // LOG for the log as the message names it
  } rows[] = {
      {"lzip", "LZIP\x01\x0c"s + text, "lzip data is not supported; read it with lzip -dc LOG"},
      {"compress", "\x1f\x9d\x90"s + text,
       "compress (.Z) data is not supported; read it with gzip -dc LOG"},
      {"zip", "PK\x03\x04"s + text, "zip data is not supported; read it with unzip -p LOG"},
      {"lz4 legacy", "\x02\x21\x4c\x18"s + text,
       "lz4 legacy data is not supported; read it with lz4 -dc LOG"},
      {"zstd, window of 2 GiB", long_window,
       "zstd window larger than 128 MiB; read it with zstd -dc --long=31 LOG"},
      {"xz, dictionary of 512 MiB", with_xz_dictionary(xz_of(text), 512u << 20),
       "xz dictionary larger than 128 MiB; read it with xz -dc LOG"},
  };
  const auto message = [](std::string reason, const std::string& log) {
    const std::size_t at = reason.find(" LOG");
    reason.replace(at, 4, log.empty() ? "" : " " + log);
    return "error reading " + (log.empty() ? "standard input" : log) + ": " + reason +
           " | rpcsight-export";
  };
  temp_dir dir;
  write_file(dir.file("good.log"), "# startlog\n");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file("bad");
    write_file(path, r.file);
    {
      log_input in({dir.file("good.log"), path});
      EXPECT_FALSE(in.open_all());
      EXPECT_EQ(in.error_message(), message(r.reason, "\"" + path + "\""));
      const read_back back = read_all(in);
      EXPECT_EQ(back.bytes, "");
      EXPECT_EQ(back.error, ENOTSUP);
    }
    {
      piped_input pipe({r.file});
      log_input in({}, pipe.fd());
      EXPECT_FALSE(in.open_all());
      EXPECT_EQ(in.error_message(), message(r.reason, ""));
    }
    {
      piped_input pipe({r.file});
      log_input in({dir.file("good.log"), "-"}, pipe.fd());
      EXPECT_TRUE(in.open_all());
      const read_back back = read_all(in);
      EXPECT_EQ(back.bytes, "# startlog\n");
      EXPECT_EQ(back.end, -1);
      EXPECT_EQ(in.error_message(), message(r.reason, ""));
    }
  }
}

TEST(LogInput, DamagedOrCutShortDataEndsTheStreamAfterTheBytesBeforeIt) {
  using namespace std::string_literals;
  const std::string text = log_text(600000, 3);
  const auto cut = [](const compressor& make, std::size_t keep_of_8) {
    return [make, keep_of_8](std::string_view text) {
      std::string file = make(text);
      return file.substr(0, file.size() * keep_of_8 / 8);
    };
  };
  const auto damaged = [](const compressor& make) {
    return [make](std::string_view text) {
      std::string file = make(text);
      for (std::size_t i = file.size() / 2; i < file.size() / 2 + 16; ++i) file[i] ^= 0x55;
      return file;
    };
  };
  // What the failing log gives before its failure.
  enum class before { nothing, part, whole, anything };
  struct row {
    const char* name;
    compressor make;
    std::string reason;
    before delivered;
    int texts = 1;  // how many times the text is in the data
  };
  const std::string cut_short = "unexpected end of compressed data";
  const std::vector<row> rows = {
      {"gzip cut in half", cut(gzip_of, 4), cut_short, before::part},
      {"gzip without its last bytes",
       [](std::string_view t) {
         std::string file = gzip_of(t);
         return file.substr(0, file.size() - 3);
       },
       cut_short, before::whole},
      {"gzip magic number alone", [](std::string_view) { return "\x1f\x8b"s; }, cut_short,
       before::nothing},
      {"xz cut", cut(xz_of, 5), cut_short, before::part},
      {"xz header alone", [](std::string_view t) { return xz_of(t).substr(0, 12); }, cut_short,
       before::nothing},
      {"zstd cut", cut(zstd_of, 3), cut_short, before::part},
      {"second gzip member cut",
       [&cut](std::string_view t) { return gzip_of(t) + cut(gzip_of, 6)(t); }, cut_short,
       before::part, 2},
      {"gzip damaged", damaged(gzip_of), "damaged gzip data", before::anything},
      {"gzip of an unknown method",
       [](std::string_view t) {
         std::string file = gzip_of(t);
         file[2] = 9;
         return file;
       },
       "damaged gzip data", before::anything},
      {"xz damaged", damaged(xz_of), "damaged xz data", before::anything},
      {"zstd damaged", damaged(zstd_of), "damaged zstd data", before::anything},
      {"gzip followed by text", [](std::string_view t) { return gzip_of(t) + "# startlog\n"; },
       "trailing garbage after gzip data", before::whole},
      {"gzip followed by zeros",
       [](std::string_view t) { return gzip_of(t) + std::string(8, '\0'); },
       "trailing garbage after gzip data", before::whole},
      {"gzip followed by half a magic number",
       [](std::string_view t) { return gzip_of(t) + "\x1f\x8c"; },
       "trailing garbage after gzip data", before::whole},
      {"zstd followed by text", [](std::string_view t) { return zstd_of(t) + "# startlog\n"; },
       "damaged zstd data", before::whole},
  };
  temp_dir dir;
  const std::string first = "# startlog\n# beg";
  write_file(dir.file("first.log"), first);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file("bad.log");
    write_file(path, r.make(text));
    log_input in({dir.file("first.log"), path, dir.file("first.log")});
    ASSERT_TRUE(in.open_all());
    const read_back back = read_all(in, 65536);
    EXPECT_EQ(back.end, -1);
    EXPECT_EQ(in.error_message(), "error reading \"" + path + "\": " + r.reason);
    EXPECT_EQ(back.error, EIO);
    // The logs before it, and what its data gave up to the failure, come
    // first; nothing after it.
    ASSERT_GE(back.bytes.size(), first.size());
    EXPECT_EQ(back.bytes.substr(0, first.size()), first);
    const std::string from_bad = back.bytes.substr(first.size());
    std::string all;
    for (int i = 0; i < r.texts; ++i) all += text;
    switch (r.delivered) {
      case before::nothing:
        EXPECT_EQ(from_bad, "");
        break;
      case before::part:
        EXPECT_GT(from_bad.size(), all.size() - text.size());
        EXPECT_LT(from_bad.size(), all.size());
        EXPECT_TRUE(all.compare(0, from_bad.size(), from_bad) == 0);
        break;
      case before::whole:
        EXPECT_TRUE(from_bad == all) << from_bad.size() << " bytes of " << all.size();
        break;
      case before::anything:
        break;
    }
    // The stream stays ended.
    char byte;
    errno = 0;
    EXPECT_EQ(in.read(&byte, 1), -1);
    EXPECT_EQ(errno, EIO);
  }

  // On standard input, where a pipe's reads may end anywhere: here after
  // the first byte of what follows a member.
  const std::string short_text = log_text(20000);
  const struct {
    std::vector<std::string> pieces;
    std::string reason;
  } piped[] = {
      {{damaged(gzip_of)(short_text)}, "damaged gzip data"},
      {{gzip_of(short_text) + "\x1f"s, "x"}, "trailing garbage after gzip data"},
      {{gzip_of(short_text) + "\x1f"s, ""}, cut_short},
  };
  for (const auto& p : piped) {
    SCOPED_TRACE(p.reason);
    piped_input pipe(p.pieces);
    log_input in({}, pipe.fd());
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, -1);
    EXPECT_EQ(in.error_message(), "error reading standard input: " + p.reason);
    if (p.pieces.size() > 1) {
      EXPECT_TRUE(back.bytes == short_text);
    }
  }
}

TEST(LogInput, KeepsOnlySoManyLogsOpenAndReadsTheOthersIfTheyAreTheSame) {
  temp_dir dir;
  const std::size_t count = KEPT_OPEN_LOGS + 6;
  std::vector<std::string> paths;
  std::string all;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(dir.file("rpcsight.log." + std::to_string(count - i)));
    const std::string text = "log " + std::to_string(i) + "\n";
    write_file(paths.back(), i % 2 == 0 ? text : gzip_of(text));
    all += text;
  }
  {
    const std::size_t before = open_descriptors();
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    EXPECT_EQ(open_descriptors(), before + KEPT_OPEN_LOGS);
    // A log kept open is read as it was found, though rotated away since.
    std::filesystem::rename(paths[0], dir.file("rotated"));
    write_file(paths[0], "not this\n");
    EXPECT_EQ(read_all(in).bytes, all);
    EXPECT_EQ(open_descriptors(), before);
  }
  // One closed again after its check must be the same file when its turn
  // comes.
  {
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    const std::string& late = paths[KEPT_OPEN_LOGS + 2];
    write_file(dir.file("new"), "another log\n");
    std::filesystem::rename(dir.file("new"), late);
    const read_back back = read_all(in);
    EXPECT_EQ(back.end, -1);
    EXPECT_EQ(in.error_message(),
              "cannot open \"" + late + "\": replaced by another file since the run began");
    std::string expected;
    for (std::size_t i = 0; i < KEPT_OPEN_LOGS + 2; ++i)
      expected += "log " + std::to_string(i) + "\n";
    EXPECT_EQ(back.bytes, "not this\n" + expected.substr(expected.find('\n') + 1));
  }
  {
    log_input in(paths);
    ASSERT_TRUE(in.open_all());
    std::filesystem::remove(paths.back());
    EXPECT_EQ(read_all(in).end, -1);
    EXPECT_EQ(in.error_message(),
              "cannot open \"" + paths.back() + "\": No such file or directory");
  }
}

// Under a low limit on descriptors, fewer logs are kept open, so that the
// run still has the descriptors it needs; the named pipes among them stay
// open whatever the limit, and the regular logs give way to them.
TEST(LogInput, KeepsOpenOnlyWhatTheDescriptorLimitLeavesRoomFor) {
  temp_dir dir;
  std::vector<std::string> paths;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(dir.file("rpcsight.log." + std::to_string(40 - i)));
    const std::string text = "log " + std::to_string(i) + "\n";
    write_file(paths.back(), i % 2 == 0 ? text : gzip_of(text));
    all += text;
  }
  std::vector<std::string> pipes;
  for (int i = 0; i < 2; ++i) {
    pipes.push_back(dir.file("pipe" + std::to_string(i)));
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    paths.push_back(pipes.back());
    all += "pipe " + std::to_string(i) + "\n";
  }
  // Room for four logs beyond the descriptors left free.
  constexpr std::size_t ROOM = 4;
  EXPECT_EXIT(
      {
        // Each pipe's writer waits for the reader to open it.
        for (std::size_t i = 0; i < pipes.size(); ++i) {
          if (::fork() == 0) {
            const int fd = ::open(pipes[i].c_str(), O_WRONLY | O_CLOEXEC);
            const std::string text = "pipe " + std::to_string(i) + "\n";
            std::_Exit(
                fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
          }
        }
        // A new descriptor is the lowest free one below the limit, so the
        // ones in use above it (the test runner may hold some) leave the
        // room below it as it is. The listing counts its own descriptor.
        const std::size_t low = 64;
        const std::size_t before = open_descriptors(low) - 1;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = before + DESCRIPTORS_LEFT_FREE + ROOM;
        if (limit.rlim_cur > low) std::_Exit(3);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
        log_input in(paths);
        bool good = in.open_all();
        // Two regular logs and the two pipes.
        const std::size_t kept = open_descriptors(low) - 1 - before;
        good = good && kept == ROOM;
        const read_back back = read_all(in);
        good = good && back.end == 0 && back.bytes == all;
        std::fprintf(stderr, "%zu logs kept open; %s\n", kept, in.error_message().c_str());
        std::_Exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The whole run, as an administrator's job with a low limit runs it: the
// output file and the spool find their descriptors.
TEST(LogInput, ManyLogsReadUnderALowDescriptorLimit) {
  temp_dir dir;
  std::vector<std::string> words = {"--bucket", "1h", "--output"};
  std::string logs;
  for (int i = 0; i < 40; ++i) {
    const std::string path = dir.file("rpcsight.log." + std::to_string(40 - i));
    const std::string text = "# startlog\n# begin\n#\nDate: Fri Dec 18 1" + std::to_string(i % 10) +
                             ":00:00 2026\n#\n# end\n# endlog\n";
    write_file(path, i % 2 == 0 ? text : gzip_of(text));
    logs += " \"" + path + "\"";
  }
  const std::string expected_run = "exec \"$0\" --bucket 1h --output \"$1/expected.json\"" + logs;
  ASSERT_EQ(
      run_command({"sh", "-c", expected_run, rpcsight_test::export_program_path(), dir.path()})
          .exit_status,
      0);
  const rpcsight_test::tool_result limited = run_command(
      {"sh", "-c", "ulimit -n 20 && exec \"$0\" --bucket 1h --output \"$1/out.json\"" + logs,
       rpcsight_test::export_program_path(), dir.path()});
  EXPECT_EQ(limited.exit_status, 0) << limited.err;
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(read_file(dir.file("out.json")), read_file(dir.file("expected.json")));
}

TEST(LogInput, ReadsLogsMadeByTheCompressionTools) {
  temp_dir dir;
  const std::string text = log_text(500000, 4);
  write_file(dir.file("rpcsight.log"), text);
  for (const char* tool : {"gzip", "xz", "zstd", "pzstd", "bzip2", "lz4"}) {
    SCOPED_TRACE(tool);
    if (!on_path(tool)) {
      if (in_ci()) ADD_FAILURE() << tool << " is not installed";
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
