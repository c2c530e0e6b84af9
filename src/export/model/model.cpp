// The model following the scanner's events into buckets, windows and
// reports (model.h).
#include "export/model/model.h"

#include <cstring>

namespace rpcsight {

namespace {

// A host text without its line feed.
std::string_view host_text(const std::array<char, HOST_TEXT_SIZE>& host) {
  std::string_view text(host.data(), std::strlen(host.data()));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// A date as the report shows it: at most its first 24 characters, which
// hold the line feed of a shorter one.
std::optional<std::string_view> shown_date(const std::optional<std::string>& time) {
  if (!time) return std::nullopt;
  return std::string_view(*time).substr(0, 24);
}

std::optional<wall_seconds> date_of(const std::optional<std::string>& time) {
  if (!time) return std::nullopt;
  return parse_log_date(*time);
}

}  // namespace

export_model::export_model(const model_settings& settings, report_sink& writer)
    : settings_(settings),
      windowed_(settings.since.has_value() || settings.until.has_value()),
      tracking_(windowed_ || settings.bucket != bucket_kind::log),
      timed_(settings.bucket != bucket_kind::log && settings.bucket != bucket_kind::entry),
      writer_(writer) {
  if (settings.compare) archive_ = std::make_unique<bucket_archive>();
  comparison_.duration = settings.compare.value_or(0);
  comparison_.part = &compared_;
}

bool export_model::in_window(wall_seconds date) const {
  return (!settings_.since || date >= *settings_.since) &&
         (!settings_.until || date < *settings_.until);
}

// A bucket closes when an entry of another comes: it is not the report's
// last, and only the first may be partial.
void export_model::close_bucket(const log_stats& stats) {
  snapshot_.flush();
  open_info_.partial = timed_ && open_is_first_ && begins_inside(window_edges_, open_info_.start);
  peaks_.add(open_info_, open_bucket_);
  if (writer_.keeps_buckets()) {
    hand_on(open_info_, open_bucket_, stats, true);
  } else {
    spool_.append(open_info_, open_bucket_);
  }
  open_bucket_.clear();
}

void export_model::compare(bucket_info& info, const log_stats& stats) {
  comparison_.found =
      archive_->find(info.start - comparison_.duration, stats, comparison_.earlier, compared_);
  if (!comparison_.found && !first_uncompared_) first_uncompared_ = info.start;
  info.compared = &comparison_;
}

// The bucket is kept for those after it once it has been compared, so that
// it is never compared with itself.
void export_model::hand_on(bucket_info info, const figures& part, const log_stats& stats,
                           bool closing) {
  if (archive_ && info.dated) compare(info, stats);
  if (closing) {
    writer_.bucket_closed(info, part, stats);
  } else {
    writer_.bucket(info, part, stats);
  }
  if (archive_ && info.dated) archive_->keep(info, part, stats);
}

figures* export_model::bucket_for(wall_seconds date, const log_stats& stats) {
  const auto [start, end] = bucket_bounds(settings_.bucket, date);
  const std::uint64_t key =
      settings_.bucket == bucket_kind::entry ? entries_begun_ : static_cast<std::uint64_t>(start);
  if (open_ && key == open_key_) return &open_bucket_;
  if (open_) close_bucket(stats);
  // A log whose dates go back in time simply starts a new bucket.
  open_ = true;
  open_is_first_ = !opened_;
  opened_ = true;
  open_key_ = key;
  open_info_ = {true, start, end, date, date, false};
  return &open_bucket_;
}

bucket_info export_model::last_bucket(bool still_open) const {
  bucket_info info = open_info_;
  info.partial =
      still_open || (timed_ && ((open_is_first_ && begins_inside(window_edges_, info.start)) ||
                                ends_inside(window_edges_, info.end)));
  return info;
}

std::optional<std::uint64_t> export_model::bytes_read() const {
  if (reader_ == nullptr) return std::nullopt;
  return reader_->bytes_read();
}

void export_model::settle(const log_stats& stats) {
  figures* bucket = nullptr;
  figures* window = nullptr;
  const bool kept = place_.dated ? in_window(place_.date) : !windowed_;
  if (kept) {
    if (settings_.bucket != bucket_kind::log) {
      bucket = place_.dated ? bucket_for(place_.date, stats) : &undated_;
    }
    if (windowed_) window = &window_total_;
  }
  snapshot_.take(stats, bucket, window, sections_read_, bytes_read());
  sections_read_ = false;
}

void export_model::section_read(const log_stats& /*stats*/) { sections_read_ = true; }

// The first dated entry was the last before its log's second: its bucket
// is still the one open.
void export_model::first_entry_covers(std::int64_t seconds) {
  log_covered_ += seconds;
  if (!first_kept_) return;
  if (windowed_) window_total_.covered_seconds += seconds;
  if (open_) open_bucket_.covered_seconds += seconds;
}

void export_model::entry_begun(const log_stats& stats, bool dated) {
  if (tracking_) settle(stats);
  ++entries_begun_;
  place_ = {};
  if (dated) {
    if (const auto date = dates_.read(*stats.end_time)) place_ = {true, *date};
  }
  if (!place_.dated) return;
  const bool kept = in_window(place_.date);
  if (!dated_since_start_) first_kept_ = kept;
  dated_since_start_ = true;
  const covered_time::covered covers = covered_.next(place_.date);
  if (covers.first_known) first_entry_covers(covers.first);
  log_covered_ += covers.entry;
  if (!tracking_ || !kept) return;
  if (!window_edges_.first) {
    window_edges_.first = place_.date;
  } else if (!window_edges_.second) {
    window_edges_.second = place_.date;
  }
  window_edges_.before_last = window_edges_.last;
  window_edges_.last = place_.date;
  if (windowed_) window_total_.covered_seconds += covers.entry;
  // The entry's bucket opens with its date, so that the bucket before is
  // closed, and streamed, as soon as it is known to be complete.
  if (settings_.bucket != bucket_kind::log) {
    bucket_for(place_.date, stats)->covered_seconds += covers.entry;
    open_info_.last_entry = place_.date;
  }
}

void export_model::entry_ended(const log_stats& stats) {
  if (!tracking_) return;
  settle(stats);
  place_ = {};
}

// The figures gathered since the last start-of-log marker are dropped with
// the store's: no report will hold them.
void export_model::log_starting(const log_stats& /*stats*/) {
  reported_ = false;
  covered_.clear();
  log_covered_ = 0;
  dated_since_start_ = first_kept_ = false;
  if (!tracking_) return;
  peaks_.clear();
  // The store's names go with it; the buckets kept for a comparison stay.
  if (archive_) archive_->names_dropped();
  snapshot_.clear(bytes_read());
  sections_read_ = false;
  spool_.clear();
  open_ = false;
  opened_ = false;
  open_bucket_.clear();
  undated_.clear();
  window_total_.clear();
  window_edges_ = {};
  writer_.buckets_dropped();
}

void export_model::write_report(const log_stats& stats, bool still_open) {
  snapshot_.flush();
  report_info report;
  report.number = ++reports_;
  report.packets_from = host_text(stats.packets_from);
  report.packets_to = host_text(stats.packets_to);
  report.edges = window_edges_;
  if (windowed_) {
    report.first_date = window_edges_.first;
    report.last_date = window_edges_.last;
    totals_ = window_total_;
  } else {
    report.first_date = date_of(stats.start_time);
    report.last_date = date_of(stats.end_time);
    report.first_date_text = shown_date(stats.start_time);
    report.last_date_text = shown_date(stats.end_time);
    figures_of_stats(stats, totals_);
    totals_.covered_seconds = log_covered_;
  }
  writer_.begin_report(report, totals_, stats);
  if (settings_.bucket != bucket_kind::log) {
    // The undated bucket first, as its empty start sorts; then the buckets
    // in the order of the log, the one still open last.
    if (!undated_.empty()) writer_.bucket(bucket_info{}, undated_, stats);
    spool_.replay([&](const bucket_info& bucket, const figures& part) {
      hand_on(bucket, part, stats, false);
    });
    report_peaks_ = peaks_;
    if (open_) {
      const bucket_info last = last_bucket(still_open);
      report_peaks_.add(last, open_bucket_);
      hand_on(last, open_bucket_, stats, false);
    }
    writer_.report_peaks(report_peaks_, stats);
  }
  writer_.end_report();
}

bool export_model::report_due(const log_stats& stats) {
  // A report in the middle of an entry leaves the entry where it is: what
  // follows is still the entry's.
  if (tracking_) settle(stats);
  write_report(stats, false);
  reported_ = true;
  return error().empty() && !writer_.failed();
}

void export_model::resume(const log_stats& stats, bool reported) {
  reported_ = reported;
  // What the store holds was read before: the next stretch starts there.
  snapshot_.clear(bytes_read());
  snapshot_.take(stats, nullptr, nullptr, true, bytes_read());
  snapshot_.flush();
  // The report due then was of the figures kept, and is the writer's again.
  if (reported) write_report(stats, false);
}

bool export_model::caught_up(const log_stats& stats) {
  if (reported_) return true;
  if (tracking_) {
    // A section may still be open: what it has read so far is the store's,
    // as it would be at the end of input.
    sections_read_ = true;
    settle(stats);
  }
  write_report(stats, true);
  // The report so far is the one the end of input would bring, and keeps
  // its number for it.
  --reports_;
  return error().empty() && !writer_.failed();
}

}  // namespace rpcsight
