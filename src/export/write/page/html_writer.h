// --format html: one self-contained page to look at, with a section per
// report: its header, cards and notes, charts over time drawn by dygraphs
// in the browser, and the report's own tables. The writer hands each
// report's figures to the chart points (chart_points.h), the chart data
// (chart_data.h), the cards (report_cards.h) and the tables
// (report_tables.h), keeps the sections of the newest reports within a
// budget, and writes the page with its security policy at the end.
//
// The page's HTML, style and script come from the template files embedded
// at build time. Every text from the log is escaped for its place.
//
// Its memory stays the same however long the logs are: a chart has at
// most chart_points::MAX_POINTS points, whose width grows as the log goes
// on, and the page keeps the sections of the newest reports only, written
// out at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "export/model/dates.h"
#include "export/model/figures.h"
#include "export/model/peaks.h"
#include "export/model/report_sink.h"
#include "export/write/page/chart_points.h"
#include "export/write/page/page_template.h"
#include "export/write/page/report_tables.h"
#include "export/write/writer.h"

namespace rpcsight {

class html_writer : public export_writer {
 public:
  // With `chosen_bucket`, a point is a bucket of the kind asked for (an
  // entry's point is at its date), unless there are too many of them.
  // Without, the writer chooses the width of its points itself. Either way
  // the width is the finest of a ladder of widths that keeps each chart
  // within chart_points::MAX_POINTS points.
  html_writer(output& out, writer_settings settings, bucket_kind bucket, bool chosen_bucket);

  // The reports whose sections the page keeps, the newest: a page of more
  // is too long to read, and too heavy for a browser to draw with four
  // charts a report. Fewer where their tables are long: the sections kept
  // wait in memory until the page is written out at the end, and take at
  // most MAX_SECTION_BYTES, or the newest alone takes more.
  static constexpr std::size_t MAX_REPORTS = 20;
  static constexpr std::size_t MAX_SECTION_BYTES = std::size_t{4} << 20;

  bool keeps_buckets() const override { return true; }
  void bucket_closed(const bucket_info& bucket, const figures& part,
                     const log_stats& stats) override;
  void buckets_dropped() override;

  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) override;
  void report_peaks(const peak_table& peaks, const log_stats& stats) override;
  void end_report() override;
  void end_document() override;

 private:
  // A long text in pieces of some 64 KiB, which grows without being
  // copied: a string that doubles takes three times its size for a moment.
  class text_pieces {
   public:
    void append(std::string_view text);
    std::size_t size() const { return size_; }
    const std::vector<std::string>& pieces() const { return pieces_; }

   private:
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
  };
  // A report's section and its chart data, kept until the end.
  struct kept_report {
    text_pieces section;
    std::string data;

    std::size_t bytes() const { return section.size() + data.size(); }
  };
  // What a section's header says besides the report's totals.
  struct section_header {
    std::string host;  // the --host name, as a fact of the report
    std::string hosts;
    std::string span;       // of the report's dates
    std::string bucket;     // what a point adds up: "1 hour", "entry"
    std::string per_point;  // what a point holds, for the notes: "hour", "entry"
    std::string notes;      // what the page cannot show, in words
  };

  // The report's section: its header and notes, its charts' data, and the
  // section's text with its tables, which is then kept.
  void write_section();
  section_header header_of_section() const;
  // The notes of the section whose points at `partial` are partial.
  std::string notes_of_section(const section_header& header,
                               const std::vector<std::size_t>& partial) const;
  // With --compare, what the dashed lines are, and where the logs do not
  // reach back so far; empty without.
  std::string comparison_note() const;
  // The model's peaks where the charts' points are its buckets.
  const peak_table* peaks_of_points() const;
  // Where the points are wider than asked for, why and how wide: "too many
  // buckets of 5 minutes for a chart of at most 500 points: each point adds
  // up 1 hour"; empty where they are not.
  std::string widening(const section_header& header) const;
  void write_section_text(kept_report& kept, const section_header& header,
                          const std::string& number, const std::string& id,
                          const std::string& charts);
  // The table of the section's place `key`, if it is one, into `out`.
  void write_table(std::string_view key, const report_tables& tables, const text_sink& out) const;

  // Keeps a report's section, and drops the oldest kept while there are
  // more than MAX_REPORTS or they take more than MAX_SECTION_BYTES.
  void keep(kept_report kept);
  // Drops the oldest reports kept, while they and a new one of
  // `new_bytes` would take more than MAX_SECTION_BYTES.
  void make_room(std::size_t new_bytes);
  void drop_oldest();

  // The note at the page's top that says how many reports it left out.
  std::string notes_of_page() const;

  page_template template_;
  const bool chosen_;       // the width was asked for on the command line
  const bucket_kind kind_;  // of the model's buckets, which the peaks are of
  chart_points points_;     // of the current log
  bool undated_ = false;    // the report has figures outside the charts

  // The report being written.
  report_info report_;
  const figures* totals_ = nullptr;
  const log_stats* stats_ = nullptr;
  const peak_table* peaks_ = nullptr;  // once the model has given them
  // --compare: how long before a bucket the one compared with starts.
  wall_seconds compare_ = 0;

  std::deque<kept_report> kept_reports_;  // the newest, oldest first
  std::size_t kept_bytes_ = 0;
  std::uint64_t reports_ = 0;  // all the reports so far
  std::string title_;
};

// The sources of the page's Content-Security-Policy: its own scripts and
// styles by the hashes of their elements, and the style attributes that
// its scripts set by theirs, behind 'unsafe-hashes', without which a hash
// allows no attribute.
struct policy_sources {
  std::string scripts;
  std::string styles;
};
// The hashes the build made of the page's files: those of the scripts and
// styles, and those of the style attributes that each script sets
// (separated by spaces, or empty).
struct page_hashes {
  std::string_view dygraphs_js;
  std::string_view page_js;
  std::string_view dygraphs_css;
  std::string_view page_css;
  std::string_view dygraphs_js_styles;
  std::string_view page_js_styles;
};
policy_sources policy_of_page(const page_hashes& hashes);

}  // namespace rpcsight
