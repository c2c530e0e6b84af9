// The page's writer: each report's section from its parts, the newest
// reports kept within the budget, and the page with its policy
// (html_writer.h).
#include "export/write/page/html_writer.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "common/version.h"
#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/page/chart_data.h"
#include "export/write/page/page_text.h"
#include "export/write/page/report_cards.h"
#include "export/write/page/report_tables.h"

namespace rpcsight {

namespace {

// "2026-12-18 12:00:00"
std::string shown_time(wall_seconds time) {
  std::string iso;
  append_iso_time(iso, time);
  // In "2026-12-18T12:00:00" the date takes the characters 0 to 9, so the T to replace is at 10.
  iso[10] = ' ';
  return iso;
}

constexpr counter_table_words NFS_TABLE = {"NFS counters", "nfs",
                                           "No NFS counters in this report."};
constexpr counter_table_words FILE_TABLE = {"File counters", "file",
                                            "No file counters in this report."};

}  // namespace

// Without a chosen bucket, kind_ is entry whatever `bucket` says, and points_ ignores the argument
// too, as it then starts at the first automatic rung.
html_writer::html_writer(output& out, writer_settings settings, bucket_kind bucket,
                         bool chosen_bucket)
    : export_writer(out, std::move(settings)),
      template_(PAGE_HTML),
      chosen_(chosen_bucket),
      kind_(chosen_bucket ? bucket : bucket_kind::entry),
      points_(bucket, chosen_bucket) {}

void html_writer::text_pieces::append(std::string_view text) {
  constexpr std::size_t PIECE = std::size_t{64} << 10;
  // Texts are not split: with 60 KiB in the last piece, one of 10 KiB opens a new piece. One
  // longer than 64 KiB gets a piece of its own size. Since the room is reserved at once, adding to
  // a piece does not move what it holds.
  if (pieces_.empty() || pieces_.back().size() + text.size() > PIECE) {
    pieces_.emplace_back().reserve(std::max(PIECE, text.size()));
  }
  pieces_.back() += text;
  size_ += text.size();
}

void html_writer::bucket_closed(const bucket_info& bucket, const figures& part,
                                const log_stats& /*stats*/) {
  // The duration is taken from whichever bucket brings a comparison, closed or open. It is not
  // reset between reports, and 0 means that none has come yet.
  if (bucket.compared != nullptr) compare_ = bucket.compared->duration;
  // A bucket without a date has no place on the time axis, so its figures stay out of the points.
  if (bucket.dated) points_.add_closed(bucket.start, part, bucket.compared);
}

void html_writer::buckets_dropped() { points_.drop_closed(); }

void html_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  report_ = report;
  // Only the addresses are kept, so the caller's totals and stats must outlive the report up to
  // end_report, which reads them.
  totals_ = &totals;
  stats_ = &stats;
  peaks_ = nullptr;
  // Only what belongs to a single report is reset here. The closed points stay, since they belong
  // to the log and the next report draws them again.
  points_.clear_open();
  undated_ = false;
}

void html_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats&) {
  if (bucket.compared != nullptr) compare_ = bucket.compared->duration;
  if (!bucket.dated) {
    // The flag leads to a note in the section that these figures are missing from the charts. An
    // empty undated bucket needs no such note.
    undated_ = !part.empty();
  } else {
    points_.set_open(bucket.start, part, bucket.compared);
  }
}

void html_writer::report_peaks(const peak_table& peaks, const log_stats& /*stats*/) {
  peaks_ = &peaks;
}

const peak_table* html_writer::peaks_of_points() const {
  // A peak belongs to one bucket of the model, so it fits a point only while each point is such a
  // bucket. Hours asked for and widened to 3 hours lose their peaks in the charts, while the cards
  // and tables still get peaks_ itself.
  return chosen_ && !points_.coarsened() ? peaks_ : nullptr;
}

void html_writer::end_report() {
  // The section comes first, because its charts, header and notes still read the open point that
  // is cleared next.
  write_section();
  points_.clear_open();
}

void html_writer::write_section() {
  const std::string number = std::to_string(report_.number);
  const std::string id = "r" + number;
  // The partial points are worked out once and given to both the notes and the charts, so that the
  // text speaks of the same points that the charts are given.
  const std::vector<std::size_t> partial = points_.partial_points(report_.edges);
  section_header header = header_of_section();
  // The notes read the header's bucket and per_point, so the rest of the header has to be filled
  // before them.
  header.notes = notes_of_section(header, partial);
  // Said on standard error too: a page written by a job is seldom looked
  // at, and what it shows is not what the command line asked for.
  const std::string widened = widening(header);
  if (!widened.empty() && settings_.notice) settings_.notice("report " + number + ": " + widened);
  report_charts charts =
      charts_of_report(template_, {number, id, points_, partial, *totals_, *stats_, settings_.top,
                                   peaks_of_points(), compare_});
  kept_report kept;
  // The chart data moves in before the text is written, because make_room counts its size along
  // with the growing section.
  kept.data = std::move(charts.data);
  write_section_text(kept, header, number, id, charts.places);
  // Each report sets the title anew, so the page bears that of the last one. header.hosts is
  // escaped already, whereas the host from the settings is escaped here.
  title_ = "rpcsight report: ";
  if (settings_.host.empty()) {
    title_ += header.hosts;
  } else {
    append_html_text(title_, settings_.host);
  }
  keep(std::move(kept));
}

html_writer::section_header html_writer::header_of_section() const {
  section_header header;
  if (!settings_.host.empty()) {
    std::string host;
    append_html_text(host, settings_.host);
    template_.fill(header.host, "host", {{"host", host}});
  }
  // The words stand in only when both sides are empty. With one side known, the arrow is written
  // with nothing at the other end.
  if (report_.packets_from.empty() && report_.packets_to.empty()) {
    header.hosts = "no host lines in the log";
  } else {
    append_html_text(header.hosts, report_.packets_from);
    // These bytes are the UTF-8 form of a right arrow.
    header.hosts += " \xE2\x86\x92 ";
    append_html_text(header.hosts, report_.packets_to);
  }
  // The report's first and last dates are its first and last entries',
  // which need not both be readable.
  header.span = "no dates";
  if (report_.first_date || report_.last_date) {
    header.span = (report_.first_date ? shown_time(*report_.first_date) : "an unreadable date") +
                  " to " +
                  (report_.last_date ? shown_time(*report_.last_date) : "an unreadable date");
  }
  header.bucket = width_text(points_.width());
  // The width of single entries has no text of its own. With no points at all the bucket stays
  // empty, though per_point still says "entry".
  if (header.bucket.empty() && points_.shown_count() != 0) header.bucket = "entry";
  // What one point holds: an hour, 10 seconds, an entry.
  const std::string per = header.bucket.empty() ? "entry" : header.bucket;
  // Only a leading "1 " is cut: "1 hour" becomes "hour", while "10 seconds" and "12 hours" stay
  // whole because a digit follows the 1.
  header.per_point = per.rfind("1 ", 0) == 0 ? per.substr(2) : per;
  return header;
}

std::string html_writer::notes_of_section(const section_header& header,
                                          const std::vector<std::size_t>& partial) const {
  std::string notes;
  auto note = [&](const std::string& text) { template_.fill(notes, "note", {{"text", text}}); };
  // The count includes the bucket still open, so a report whose only dated bucket is open counts
  // as one point.
  const std::size_t shown = points_.shown_count();
  if (totals_->entries == 0) note("This report has no entries.");
  if (shown == 0) {
    note("This report has no dated entries, so there is nothing to draw over time.");
  } else if (shown == 1) {
    note("This report has a single dated bucket, so there is nothing to draw over time.");
  }
  // The phrase comes without its opening words because write_section also sends it to the notice,
  // behind the report's number.
  if (const std::string widened = widening(header); !widened.empty()) {
    note("There are " + widened + ".");
  }
  if (undated_) {
    note(
        "Figures read outside any entry, or in entries without a readable date, are in the "
        "tables but not in the charts.");
  }
  // With fewer than two points nothing is drawn over time, so notes on shading or dashed lines
  // would describe nothing.
  if (shown >= 2 && !partial.empty()) {
    note("The log begins or ends inside the shaded points: they hold only part of their " +
         header.per_point + ", and are drawn at the rate of the part they hold.");
  }
  if (shown >= 2 && compare_ != 0) note(comparison_note());
  return notes;
}

std::string html_writer::comparison_note() const {
  // The duration is worded like a width in seconds with no months: 86400 gives "1 day earlier".
  const std::string earlier = width_text({compare_, 0}) + " earlier";
  std::string text = "The dashed lines are the same series " + earlier + ".";
  std::size_t missing = 0, points = 0;
  std::optional<wall_seconds> first;
  points_.for_each_shown([&](wall_seconds start, const chart_point& p) {
    ++points;
    if (p.earlier) return;
    ++missing;
    // The points come in time order, so the first one missing is the earliest. It is set whenever
    // missing is not 0, which the text below relies on.
    if (!first) first = start;
  });
  // With no points at all this would hold as 0 == 0, but the caller asks for the note only when
  // two or more are shown.
  if (missing == points) {
    text += " The logs do not reach back so far from any point, so there are none.";
  } else if (missing != 0) {
    text += " The logs do not reach back so far from " + count_text(missing, count_style::grouped) +
            " of the " + count_text(points, count_style::grouped) + " points, the first at " +
            shown_time(*first) + ": they have none.";
  }
  return text;
}

std::string html_writer::widening(const section_header& header) const {
  // When the page chose the width itself, a wider one breaks no request, so there is nothing to
  // tell.
  if (!chosen_ || !points_.coarsened()) return "";
  // Points that started as single entries have no width text, and the phrase then speaks of
  // entries instead of buckets.
  const std::string asked = width_text(points_.first_width());
  return (asked.empty() ? std::string("too many entries") : "too many buckets of " + asked) +
         " for a chart of at most " + std::to_string(chart_points::MAX_POINTS) +
         " points: each point adds up " + header.bucket;
}

// The section is written in pieces, and its tables straight into it, so
// that a report of long tables takes no copy of them. The older sections
// make room for it as it grows.
void html_writer::write_section_text(kept_report& kept, const section_header& header,
                                     const std::string& number, const std::string& id,
                                     const std::string& charts) {
  const log_stats& stats = *stats_;
  const figures& totals = *totals_;
  const report_tables tables(template_, totals, stats, peaks_, kind_);
  const text_sink to_section = [&](std::string_view text) {
    kept.section.append(text);
    // The new section is not yet in kept_bytes_, so its size is passed along. With 3 MiB kept, the
    // oldest report goes as soon as the new one passes 1 MiB, not when it is finished.
    make_room(kept.section.size() + kept.data.size());
  };
  std::string cards;
  append_report_cards(cards, template_, totals, peaks_, kind_);
  template_.write(
      "report",
      {{"number", number},
       {"id", id},
       {"host", header.host},
       {"hosts", header.hosts},
       {"span", header.span},
       {"entries", count_text(static_cast<std::uint64_t>(totals.entries), count_style::grouped)},
       {"covered", duration_text(totals.covered_seconds)},
       {"bucket", header.bucket},
       {"cards", cards},
       {"notes", header.notes},
       {"charts", charts}},
      to_section, [&](std::string_view key) { write_table(key, tables, to_section); });
}

// A key that matches no table writes nothing.
void html_writer::write_table(std::string_view key, const report_tables& tables,
                              const text_sink& out) const {
  const figures& totals = *totals_;
  if (key == "category_rows") {
    tables.write_category_rows(out);
  } else if (key == "traffic_rows") {
    tables.write_traffic_rows(out);
  } else if (key == "nfs_table") {
    const std::vector<std::size_t>& slots = shown_slots(totals.nfs_counters);
    tables.write_counter_table(out, totals.nfs_counters, stats_->nfs_counters, slots, left_out(),
                               NFS_TABLE, true);
  } else if (key == "file_table") {
    const std::vector<std::size_t>& slots = shown_slots(totals.file_counters);
    tables.write_counter_table(out, totals.file_counters, stats_->file_counters, slots, left_out(),
                               FILE_TABLE, false);
  }
}

// Only the newest reports stay; those that the new one left no room for
// have gone already.
void html_writer::keep(kept_report kept) {
  ++reports_;
  // The size has to be read before the move below, which takes the texts out of `kept`.
  kept_bytes_ += kept.bytes();
  kept_reports_.push_back(std::move(kept));
  // The 21st report pushes out the first. The byte limit stops at one report, so a newest section
  // of more than 4 MiB is still shown.
  while (kept_reports_.size() > MAX_REPORTS ||
         (kept_bytes_ > MAX_SECTION_BYTES && kept_reports_.size() > 1)) {
    drop_oldest();
  }
}

// Unlike keep, this may empty the queue, because the report being written is not in it yet.
void html_writer::make_room(std::size_t new_bytes) {
  while (!kept_reports_.empty() && kept_bytes_ + new_bytes > MAX_SECTION_BYTES) drop_oldest();
}

void html_writer::drop_oldest() {
  // The size is subtracted while the report is still at the front; after the pop, front() would be
  // the next one. Callers make sure that the queue is not empty.
  kept_bytes_ -= kept_reports_.front().bytes();
  kept_reports_.pop_front();
}

std::string html_writer::notes_of_page() const {
  std::string notes;
  // Reports leave from the oldest end only, so those missing are the first ones: of 25 reports
  // with 20 kept, the first 5 are left out.
  if (kept_reports_.size() < reports_) {
    const std::uint64_t kept = kept_reports_.size();
    template_.fill(
        notes, "note",
        {{"text", "This page shows only the newest " + count_text(kept, count_style::grouped) +
                      " of the " + count_text(reports_, count_style::grouped) +
                      " reports: the first " + count_text(reports_ - kept, count_style::grouped) +
                      " are left out."}});
  }
  return notes;
}

void html_writer::end_document() {
  const policy_sources policy =
      policy_of_page({DYGRAPHS_JS_HASH, PAGE_JS_HASH, DYGRAPHS_CSS_HASH, PAGE_CSS_HASH,
                      DYGRAPHS_JS_STYLE_HASHES, PAGE_JS_STYLE_HASHES});
  template_.write(
      "page",
      {{"title", title_},
       {"script_sources", policy.scripts},
       {"style_sources", policy.styles},
       {"notes", notes_of_page()},
       {"dygraphs_css", DYGRAPHS_CSS},
       {"page_css", PAGE_CSS},
       {"dygraphs_js", DYGRAPHS_JS},
       {"page_js", PAGE_JS},
       {"version", "rpcsight-export " RPCSIGHT_VERSION}},
      [&](std::string_view text) { out_.write(text); },
      [&](std::string_view key) {
        // Sections and chart data go straight to the output, piece by piece, so the kept reports
        // are not joined into one more large string.
        if (key == "reports") {
          for (const kept_report& report : kept_reports_) {
            for (const std::string& piece : report.section.pieces()) out_.write(piece);
          }
        } else if (key == "data") {
          out_.write("{\"reports\":[");
          bool first = true;
          // The data follows the same order as the sections, oldest first. Without any report the
          // array is written empty.
          for (const kept_report& report : kept_reports_) {
            if (!first) out_.write(",");
            first = false;
            out_.write(report.data);
          }
          out_.write("]}");
        }
      });
}

// The policy lets only the page's own scripts run and its own styles
// apply, and the style attributes that the charting library sets.
policy_sources policy_of_page(const page_hashes& hashes) {
  policy_sources policy;
  policy.scripts = std::string(hashes.dygraphs_js) + " " + std::string(hashes.page_js);
  policy.styles = std::string(hashes.dygraphs_css) + " " + std::string(hashes.page_css);
  for (std::string_view attributes : {hashes.dygraphs_js_styles, hashes.page_js_styles}) {
    // A script that sets no style attributes adds nothing, and if neither does, the policy goes
    // without 'unsafe-hashes'.
    if (attributes.empty()) continue;
    // The keyword is looked for in the text built so far, so that it is added once, ahead of the
    // first attribute hashes, even when both scripts have some.
    if (policy.styles.find("'unsafe-hashes'") == std::string::npos) {
      policy.styles += " 'unsafe-hashes'";
    }
    policy.styles += ' ';
    policy.styles += attributes;
  }
  return policy;
}

}  // namespace rpcsight
