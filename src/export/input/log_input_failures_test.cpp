// The input's failures: a log that cannot be opened or read at all fails
// the run before anything is read; damaged data or data cut short ends the
// stream after the bytes before it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/input/log_input.h"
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
// Skippable frames past their limit are refused before they have all been
// read, from a file or a pipe.
TEST(LogInput, SkippableFramesPastTheLimitAreRefused) {
  const std::string file =
      skippable_frame(std::string(SKIPPABLE_LIMIT, 'x')) + lz4_of(log_text(1000));
  const std::string reason = ": skippable frames of more than 1 MiB before its first frame";
  temp_dir dir;
  write_file(dir.file("long.lz4"), file);
  log_input from_file({dir.file("long.lz4")});
  EXPECT_FALSE(from_file.open_all());
  EXPECT_EQ(from_file.error_message(), "error reading \"" + dir.file("long.lz4") + "\"" + reason);
  piped_input pipe({file.substr(0, 8), file.substr(8)});
  log_input from_pipe({}, pipe.fd());
  EXPECT_FALSE(from_pipe.open_all());
  EXPECT_EQ(from_pipe.error_message(), "error reading standard input" + reason);
  EXPECT_EQ(from_pipe.figures().bytes_read, 8u);
}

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

compressor cut(const compressor& make, std::size_t keep_of_8) {
  return [make, keep_of_8](std::string_view text) {
    std::string file = make(text);
    return file.substr(0, file.size() * keep_of_8 / 8);
  };
}

compressor damaged(const compressor& make) {
  return [make](std::string_view text) {
    std::string file = make(text);
    for (std::size_t i = file.size() / 2; i < file.size() / 2 + 16; ++i) file[i] ^= 0x55;
    return file;
  };
}

constexpr char CUT_SHORT[] = "unexpected end of compressed data";

// What the failing log gives before its failure.
enum class before { nothing, part, whole, anything };

struct failing_row {
  const char* name;
  compressor make;
  std::string reason;
  before delivered;
  int texts = 1;  // how many times the text is in the data
};

// Reads each row's log between two good ones: the stream ends at its
// failure, after the bytes before it.
void expect_ends_at_the_failure(const std::vector<failing_row>& rows) {
  const std::string text = log_text(600000, 3);
  temp_dir dir;
  const std::string first = "# startlog\n# beg";
  write_file(dir.file("first.log"), first);
  for (const failing_row& r : rows) {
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
}

TEST(LogInput, DataCutShortEndsTheStreamAfterTheBytesBeforeIt) {
  using namespace std::string_literals;
  expect_ends_at_the_failure({
      {"gzip cut in half", cut(gzip_of, 4), CUT_SHORT, before::part},
      {"gzip without its last bytes",
       [](std::string_view t) {
         std::string file = gzip_of(t);
         return file.substr(0, file.size() - 3);
       },
       CUT_SHORT, before::whole},
      {"gzip magic number alone", [](std::string_view) { return "\x1f\x8b"s; }, CUT_SHORT,
       before::nothing},
      {"xz cut", cut(xz_of, 5), CUT_SHORT, before::part},
      {"xz header alone", [](std::string_view t) { return xz_of(t).substr(0, 12); }, CUT_SHORT,
       before::nothing},
      {"zstd cut", cut(zstd_of, 3), CUT_SHORT, before::part},
      {"second gzip member cut", [](std::string_view t) { return gzip_of(t) + cut(gzip_of, 6)(t); },
       CUT_SHORT, before::part, 2},
  });
}

TEST(LogInput, DamagedDataOrBytesAfterItEndTheStreamAfterTheBytesBeforeIt) {
  expect_ends_at_the_failure({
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
  });
}

TEST(LogInput, DamagedOrCutShortDataOnStandardInputEndsTheStream) {
  using namespace std::string_literals;
  // On standard input, where a pipe's reads may end anywhere: here after
  // the first byte of what follows a member.
  const std::string short_text = log_text(20000);
  const struct {
    std::vector<std::string> pieces;
    std::string reason;
  } piped[] = {
      {{damaged(gzip_of)(short_text)}, "damaged gzip data"},
      {{gzip_of(short_text) + "\x1f"s, "x"}, "trailing garbage after gzip data"},
      {{gzip_of(short_text) + "\x1f"s, ""}, CUT_SHORT},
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

}  // namespace
}  // namespace rpcsight
