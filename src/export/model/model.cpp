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
      writer_(writer) {}

bool export_model::in_window(wall_seconds date) const {
  return (!settings_.since || date >= *settings_.since) &&
         (!settings_.until || date < *settings_.until);
}

// A bucket closes when an entry of another comes: it is not the report's
// last, and only the first may be partial.
void export_model::close_bucket(const log_stats& stats) {
  snapshot_.flush();
  open_info_.partial = timed_ && open_is_first_ && begins_inside(window_edges_, open_info_.start);
  if (writer_.keeps_buckets()) {
    writer_.bucket_closed(open_info_, open_bucket_, stats);
  } else {
    spool_.append(open_info_, open_bucket_);
  }
  open_bucket_.clear();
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

void export_model::entry_begun(const log_stats& stats, bool dated) {
  if (!tracking_) return;
  settle(stats);
  ++entries_begun_;
  place_ = {};
  if (dated) {
    if (const auto date = dates_.read(*stats.end_time)) place_ = {true, *date};
  }
  if (place_.dated && in_window(place_.date)) {
    if (!window_edges_.first) {
      window_edges_.first = place_.date;
    } else if (!window_edges_.second) {
      window_edges_.second = place_.date;
    }
    window_edges_.before_last = window_edges_.last;
    window_edges_.last = place_.date;
    // The entry's bucket opens with its date, so that the bucket before is
    // closed, and streamed, as soon as it is known to be complete.
    if (settings_.bucket != bucket_kind::log) {
      bucket_for(place_.date, stats);
      open_info_.last_entry = place_.date;
    }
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
  if (!tracking_) return;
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
  }
  writer_.begin_report(report, totals_, stats);
  if (settings_.bucket != bucket_kind::log) {
    // The undated bucket first, as its empty start sorts; then the buckets
    // in the order of the log, the one still open last.
    if (!undated_.empty()) writer_.bucket(bucket_info{}, undated_, stats);
    spool_.replay([&](const bucket_info& bucket, const figures& part) {
      writer_.bucket(bucket, part, stats);
    });
    if (open_) writer_.bucket(last_bucket(still_open), open_bucket_, stats);
  }
  writer_.end_report();
}

bool export_model::report_due(const log_stats& stats) {
  // A report in the middle of an entry leaves the entry where it is: what
  // follows is still the entry's.
  if (tracking_) settle(stats);
  write_report(stats, false);
  reported_ = true;
  return spool_.error().empty() && !writer_.failed();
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
  return spool_.error().empty() && !writer_.failed();
}

}  // namespace rpcsight
