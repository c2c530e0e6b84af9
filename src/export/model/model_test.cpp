// The model over whole logs: which buckets are partial, which counters a
// bucket names, and the bounds of buckets on the clock.
#include "export/model/model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_tool.h"

namespace rpcsight {
namespace {

// "12:00:30" for a time of 2026-12-18, the whole ISO time for any other.
std::string short_time(wall_seconds time) {
  std::string iso;
  append_iso_time(iso, time);
  return iso.starts_with("2026-12-18T") ? iso.substr(11) : iso;
}

// Notes every report as the list of its dated buckets, each as
// "start first..last" and " partial" when it is; the buckets in the order
// they were handed over, whether as they closed or at the report.
class bucket_recorder : public report_sink {
 public:
  explicit bucket_recorder(bool keeps) : keeps_(keeps) {}

  bool failed() const override { return false; }

  bool keeps_buckets() const override { return keeps_; }
  void bucket_closed(const bucket_info& bucket, const figures& part,
                     const log_stats& stats) override {
    closed_.push_back(shown(bucket));
    this->bucket(bucket, part, stats);
  }
  void buckets_dropped() override { closed_.clear(); }
  void begin_report(const report_info&, const figures&, const log_stats&) override {
    reports.emplace_back();
    // A writer that keeps its buckets has them already.
    for (const std::string& bucket : closed_) reports.back() += bucket;
    writing_report_ = true;
  }
  void bucket(const bucket_info& bucket, const figures&, const log_stats&) override {
    if (writing_report_ && bucket.dated) reports.back() += shown(bucket);
  }
  void end_report() override { writing_report_ = false; }

  std::vector<std::string> reports;

 private:
  static std::string shown(const bucket_info& bucket) {
    return "[" + short_time(bucket.start) + " " + short_time(bucket.first_entry) + ".." +
           short_time(bucket.last_entry) + (bucket.partial ? " partial]" : "]");
  }

  const bool keeps_;
  bool writing_report_ = false;
  std::vector<std::string> closed_;
};

// An entry of 2026-12-18 at `clock` ("12:00:30"), or at a whole date
// ("Mon Dec 14 00:00:00 2026").
std::string entry(const std::string& clock) {
  const std::string date = clock.size() > 8 ? clock : "Fri Dec 18 " + clock + " 2026";
  return "# begin\n#\nDate: " + date +
         "\n#\n# total packets  x\n#\nInterval Packets: 10 5 0\n#\n"
         "# end\n";
}

std::string log_of(const std::vector<std::string>& clocks) {
  std::string log = "# startlog\n";
  for (const std::string& clock : clocks) log += entry(clock);
  return log;
}

// Hands out `first`; once it is read, calls `caught_up`, as a followed log
// does when it has read everything written so far, then hands out `rest`.
class two_part_source : public byte_source {
 public:
  two_part_source(std::string first, std::string rest, std::function<void()> caught_up)
      : parts_{std::move(first), std::move(rest)}, caught_up_(std::move(caught_up)) {}
  ssize_t read(char* buffer, std::size_t size) override {
    while (part_ < 2 && parts_[part_].empty()) {
      if (part_ == 0) caught_up_();
      ++part_;
    }
    if (part_ == 2) return 0;
    const std::size_t n = std::min(size, parts_[part_].size());
    parts_[part_].copy(buffer, n);
    parts_[part_].erase(0, n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string parts_[2];
  std::size_t part_ = 0;
  std::function<void()> caught_up_;
};

// The buckets of every report of `log`; with `keeps`, the writer keeps the
// closed buckets itself, as a stream does, else they go through the spool.
std::vector<std::string> reports_of(const std::string& log, const model_settings& settings,
                                    bool keeps) {
  bucket_recorder recorder(keeps);
  export_model model(settings, recorder);
  auto stats = std::make_unique<log_stats>();
  string_source source(log);
  line_reader in(source);
  scan_tally tally;
  scan_log(in, *stats, tally, -1, model);
  EXPECT_EQ(model.error(), "");
  return recorder.reports;
}

// TMPDIR set to a folder of the test's for the life of the object: the
// spool's file is made there.
class scoped_tmpdir {
 public:
  scoped_tmpdir() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~scoped_tmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  scoped_tmpdir(const scoped_tmpdir&) = delete;
  scoped_tmpdir& operator=(const scoped_tmpdir&) = delete;

 private:
  rpcsight_test::temp_dir dir_;
  std::optional<std::string> old_;
};

TEST(PartialBuckets, TheFirstAndLastArePartialWhereTheLogBeginsOrEndsInsideThem) {
  struct row {
    const char* what;
    bucket_kind bucket;
    const char* since;  // nullptr: none
    const char* until;
    std::string log;
    std::vector<std::string> reports;
  };
  const bucket_kind hour = bucket_kind::hour;
  const row rows[] = {
      {"on the hours' edges, half an hour apart",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00", "12:30:00", "13:00:00", "13:30:00"}),
       {"[12:00:00 12:00:00..12:30:00][13:00:00 13:00:00..13:30:00]"}},
      {"begins late, ends early",
       hour,
       nullptr,
       nullptr,
       log_of({"12:40:00", "12:50:00", "13:00:00", "13:10:00"}),
       {"[12:00:00 12:40:00..12:50:00 partial][13:00:00 13:00:00..13:10:00 partial]"}},
      // An entry one gap earlier would fall before the bucket: whole. One
      // that would fall on its start: partial.
      {"first less than a gap after its start",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:30", "12:01:30", "13:00:00", "13:59:00"}),
       {"[12:00:00 12:00:30..12:01:30][13:00:00 13:00:00..13:59:00]"}},
      {"first one gap after its start",
       hour,
       nullptr,
       nullptr,
       log_of({"12:01:00", "12:02:00", "13:00:00", "13:59:00"}),
       {"[12:00:00 12:01:00..12:02:00 partial][13:00:00 13:00:00..13:59:00]"}},
      // One gap after the last falls on the next bucket's start: whole.
      {"last one gap before its end",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:30", "12:01:30", "12:58:00", "12:59:00"}),
       {"[12:00:00 12:00:30..12:59:00]"}},
      {"last two gaps before its end",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:30", "12:01:30", "12:57:00", "12:58:00"}),
       {"[12:00:00 12:00:30..12:58:00 partial]"}},
      {"middle buckets never",
       hour,
       nullptr,
       nullptr,
       log_of({"12:30:00", "13:00:00", "14:59:00", "15:30:00"}),
       {"[12:00:00 12:30:00..12:30:00 partial][13:00:00 13:00:00..13:00:00]"
        "[14:00:00 14:59:00..14:59:00][15:00:00 15:30:00..15:30:00]"}},
      {"a single dated entry",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00"}),
       {"[12:00:00 12:00:00..12:00:00 partial]"}},
      {"a single entry's bucket",
       bucket_kind::entry,
       nullptr,
       nullptr,
       log_of({"12:00:00"}),
       {"[12:00:00 12:00:00..12:00:00]"}},
      {"entries' buckets never",
       bucket_kind::entry,
       nullptr,
       nullptr,
       log_of({"12:40:00", "12:50:00"}),
       {"[12:40:00 12:40:00..12:40:00][12:50:00 12:50:00..12:50:00]"}},
      // The clock stood still or went back: the gap tells nothing.
      {"a clock that went back",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00", "12:30:00", "13:30:00", "13:00:00"}),
       {"[12:00:00 12:00:00..12:30:00][13:00:00 13:30:00..13:00:00 partial]"}},
      {"a clock that stood still",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00", "12:00:00"}),
       {"[12:00:00 12:00:00..12:00:00 partial]"}},
      // A window acts through the entries it keeps.
      {"a window that cuts into both buckets",
       hour,
       "2026-12-18T12:30",
       "2026-12-18T13:30",
       log_of({"12:00:00", "12:20:00", "12:40:00", "13:00:00", "13:20:00", "13:40:00"}),
       {"[12:00:00 12:40:00..12:40:00 partial][13:00:00 13:00:00..13:20:00 partial]"}},
      {"a window on the hours",
       hour,
       "2026-12-18T12:00",
       "2026-12-18T14:00",
       log_of({"11:40:00", "12:00:00", "12:20:00", "12:40:00", "13:00:00", "13:20:00", "13:40:00",
               "14:00:00"}),
       {"[12:00:00 12:00:00..12:40:00][13:00:00 13:00:00..13:40:00]"}},
      // Each report by its own entries; a second end-of-log marker without a
      // start between reports both stretches, and so judges the bucket
      // again.
      {"two logs",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00", "12:30:00"}) + "# endlog\n" + log_of({"12:45:00", "13:00:00"}),
       {"[12:00:00 12:00:00..12:30:00]",
        "[12:00:00 12:45:00..12:45:00 partial][13:00:00 13:00:00..13:00:00 partial]"}},
      {"two end-of-log markers",
       hour,
       nullptr,
       nullptr,
       log_of({"12:00:00", "12:20:00"}) + "# endlog\n" + entry("13:00:00"),
       {"[12:00:00 12:00:00..12:20:00 partial]",
        "[12:00:00 12:00:00..12:20:00][13:00:00 13:00:00..13:00:00 partial]"}},
      {"ISO weeks, a day apart",
       bucket_kind::week,
       nullptr,
       nullptr,
       log_of({"Mon Dec 14 00:00:00 2026", "Tue Dec 15 00:00:00 2026", "Sun Dec 20 00:00:00 2026",
               "Mon Dec 21 00:00:00 2026", "Tue Dec 22 00:00:00 2026"}),
       {"[2026-12-14T00:00:00 2026-12-14T00:00:00..2026-12-20T00:00:00]"
        "[2026-12-21T00:00:00 2026-12-21T00:00:00..2026-12-22T00:00:00 partial]"}},
      {"calendar months, a day apart",
       bucket_kind::month,
       nullptr,
       nullptr,
       log_of({"Sun Feb  1 00:00:00 2032", "Sun Feb 29 00:00:00 2032", "Mon Mar  1 00:00:00 2032"}),
       {"[2032-02-01T00:00:00 2032-02-01T00:00:00..2032-02-29T00:00:00]"
        "[2032-03-01T00:00:00 2032-03-01T00:00:00..2032-03-01T00:00:00 partial]"}},
  };
  const scoped_tmpdir tmpdir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    model_settings settings;
    settings.bucket = r.bucket;
    if (r.since != nullptr) settings.since = parse_iso_time(r.since);
    if (r.until != nullptr) settings.until = parse_iso_time(r.until);
    const std::string log = r.log + "# endlog\n";
    EXPECT_EQ(reports_of(log, settings, false), r.reports) << "through the spool";
    EXPECT_EQ(reports_of(log, settings, true), r.reports) << "kept by the writer";
  }
}

// Caught up with a followed log, the report is written with the bucket still
// open, which the log may go on into: it is partial, whatever the rule
// says of a last bucket. At the end-of-log marker the log has ended, and
// its last bucket is judged as such.
TEST(PartialBuckets, TheBucketStillOpenWhenCaughtUpIsPartial) {
  std::string first = "# startlog\n";
  for (int minute = 0; minute < 60; ++minute) {
    first += entry("12:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00");
  }
  for (const bucket_kind kind : {bucket_kind::hour, bucket_kind::entry}) {
    SCOPED_TRACE(kind == bucket_kind::hour ? "1h" : "entry");
    bucket_recorder recorder(true);
    model_settings settings;
    settings.bucket = kind;
    export_model model(settings, recorder);
    auto stats = std::make_unique<log_stats>();
    two_part_source source(first, "# endlog\n", [&] { EXPECT_TRUE(model.caught_up(*stats)); });
    line_reader in(source);
    scan_tally tally;
    scan_log(in, *stats, tally, -1, model);
    ASSERT_EQ(recorder.reports.size(), 2u);
    const std::string& caught_up = recorder.reports[0];
    const std::string& ended = recorder.reports[1];
    EXPECT_TRUE(caught_up.ends_with("..12:59:00 partial]")) << caught_up;
    EXPECT_TRUE(ended.ends_with("..12:59:00]")) << ended;
    // Nothing else was judged differently.
    EXPECT_EQ(caught_up.substr(0, caught_up.size() - 9), ended.substr(0, ended.size() - 1));
  }
}

// Notes, for every report and then for each of its buckets, the nfs
// counters it names with their totals: "{/a=5}[12:00:00 /a=0]".
class names_recorder : public report_sink {
 public:
  bool failed() const override { return false; }

  void begin_report(const report_info&, const figures& totals, const log_stats& stats) override {
    text += "{" + names(totals, stats) + "}";
  }
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override {
    text += "[" + (bucket.dated ? short_time(bucket.start) : std::string("undated")) + " " +
            names(part, stats) + "]";
  }

  std::string text;

 private:
  static std::string names(const figures& part, const log_stats& stats) {
    std::string shown;
    for (std::size_t slot = 0; slot < part.nfs_counters.size(); ++slot) {
      if (!part.nfs_counters.named(slot)) continue;
      if (!shown.empty()) shown += " ";
      shown += stats.nfs_counters.slots[slot].name + "=" +
               std::to_string(static_cast<std::int64_t>(part.nfs_counters[slot].total));
    }
    return shown;
  }
};

// An entry at `clock` of 2026-12-18 with these lines in its nfs section.
std::string entry_naming(const std::string& clock, const std::string& lines) {
  return "# begin\n#\nDate: Fri Dec 18 " + clock + " 2026\n#\n# nfs counters x\n#\n" + lines +
         "#\n# end\n";
}

// A counter's counts may go down as well as up, so that they can change in
// an entry and be back where they were by the end of a bucket. The bucket
// names every counter that one of its entries changed, however the counts
// added up over the stretch of entries, and whether they are added up at
// every event or only where their place changes.
TEST(NamedCounters, ABucketNamesWhatItsEntriesChangedEvenWhereTheChangesCancelOut) {
  struct row {
    const char* what;
    const char* since;  // nullptr: no window
    std::string log;
    std::string named;
  };
  // /a comes first, in a bucket of its own, so that it is not new later.
  const std::string before = "# startlog\n" + entry_naming("11:00:00", "/a: 1\n");
  const row rows[] = {
      {"raised, then lowered in another entry", nullptr,
       before + entry_naming("12:00:00", "/a: 5\n") + entry_naming("12:20:00", "/a: -5\n") +
           entry_naming("12:40:00", "/a: 0\n"),
       "{/a=1}[11:00:00 /a=1][12:00:00 /a=0]"},
      {"lowered, then raised", nullptr,
       before + entry_naming("12:00:00", "/a: -3\n") + entry_naming("12:30:00", "/a: 3\n"),
       "{/a=1}[11:00:00 /a=1][12:00:00 /a=0]"},
      {"raised and lowered within one entry", nullptr,
       before + entry_naming("12:00:00", "/a: 5\n/a: -5\n") + entry_naming("12:30:00", "/a: 0\n"),
       "{/a=1}[11:00:00 /a=1][12:00:00 ]"},
      {"a procedure's count, lowered in a list", nullptr,
       before + entry_naming("12:00:00", "/a: 0 (0/4)\n") +
           entry_naming("12:30:00", "/a: 0 (0/-4)\n"),
       "{/a=1}[11:00:00 /a=1][12:00:00 /a=0]"},
      {"lowered between the entries, outside any", nullptr,
       before + entry_naming("12:00:00", "/a: 2\n") + "# nfs counters x\n#\n/a: -2\n#\n" +
           entry_naming("12:30:00", "/a: 0\n"),
       "{/a=1}[undated /a=-2][11:00:00 /a=1][12:00:00 /a=2]"},
      {"the window keeps only the lowering", "2026-12-18T12:10",
       before + entry_naming("12:00:00", "/a: 5\n") + entry_naming("12:20:00", "/a: -5\n"),
       "{/a=-5}[12:00:00 /a=-5]"},
      {"the window keeps entries that cancel out", "2026-12-18T11:30",
       before + entry_naming("12:00:00", "/a: 5\n") + entry_naming("12:20:00", "/a: -5\n"),
       "{/a=0}[12:00:00 /a=0]"},
  };
  for (const row& r : rows) {
    for (const bool told : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (told ? "" : ", every event on its own"));
      names_recorder recorder;
      model_settings settings;
      settings.bucket = bucket_kind::hour;
      if (r.since != nullptr) settings.since = parse_iso_time(r.since);
      export_model model(settings, recorder);
      auto stats = std::make_unique<log_stats>();
      string_source source(r.log);
      line_reader in(source);
      if (told) model.reads_from(in);
      scan_tally tally;
      scan_log(in, *stats, tally, -1, model);
      EXPECT_EQ(recorder.text, r.named);
    }
  }
}

TEST(BucketBounds, FallOnTheClockOnMondaysAndOnCalendarMonths) {
  struct row {
    bucket_kind kind;
    const char* date;
    const char* start;
    const char* end;
  };
  const row rows[] = {
      {bucket_kind::five_minutes, "2026-12-18T12:34:56", "2026-12-18T12:30:00",
       "2026-12-18T12:35:00"},
      {bucket_kind::five_minutes, "1969-12-31T23:59:59", "1969-12-31T23:55:00",
       "1970-01-01T00:00:00"},
      // An entry's bucket ends, as every bucket does, after its entry: a
      // date is of whole seconds.
      {bucket_kind::entry, "2026-12-18T12:34:56", "2026-12-18T12:34:56", "2026-12-18T12:34:57"},
      {bucket_kind::entry, "9999-12-31T23:59:59", "9999-12-31T23:59:59", "10000-01-01T00:00:00"},
      // ISO weeks: 2026-12-31 is a Thursday, and its week ends in 2027;
      // 2027-01-01, a Friday, is in that same week, the 53rd of 2026.
      {bucket_kind::week, "2026-12-31T23:59:59", "2026-12-28T00:00:00", "2027-01-04T00:00:00"},
      {bucket_kind::week, "2027-01-03T23:59:59", "2026-12-28T00:00:00", "2027-01-04T00:00:00"},
      {bucket_kind::week, "2027-01-04T00:00:00", "2027-01-04T00:00:00", "2027-01-11T00:00:00"},
      {bucket_kind::week, "1970-01-01T00:00:00", "1969-12-29T00:00:00", "1970-01-05T00:00:00"},
      {bucket_kind::week, "0001-01-01T00:00:00", "0001-01-01T00:00:00", "0001-01-08T00:00:00"},
      // Months of 31, 30, 29 and 28 days.
      {bucket_kind::month, "2026-12-31T23:59:59", "2026-12-01T00:00:00", "2027-01-01T00:00:00"},
      {bucket_kind::month, "2026-11-15T00:00:00", "2026-11-01T00:00:00", "2026-12-01T00:00:00"},
      {bucket_kind::month, "2032-02-29T12:00:00", "2032-02-01T00:00:00", "2032-03-01T00:00:00"},
      {bucket_kind::month, "2026-02-28T23:59:59", "2026-02-01T00:00:00", "2026-03-01T00:00:00"},
      {bucket_kind::month, "2100-02-28T00:00:00", "2100-02-01T00:00:00", "2100-03-01T00:00:00"},
      {bucket_kind::month, "9999-12-31T23:59:59", "9999-12-01T00:00:00", "10000-01-01T00:00:00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.date);
    const auto [start, end] = bucket_bounds(r.kind, *parse_iso_time(r.date));
    std::string start_text, end_text;
    append_iso_time(start_text, start);
    append_iso_time(end_text, end);
    EXPECT_EQ(start_text, r.start);
    EXPECT_EQ(end_text, r.end);
  }
}

}  // namespace
}  // namespace rpcsight
