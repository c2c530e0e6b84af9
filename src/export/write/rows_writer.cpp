// The rows of csv and jsonl: the columns that a bucket's rows share are
// made once for it, then each row adds its kind, name and counts.
#include "export/write/rows_writer.h"

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/json_time.h"
#include "stats/procedures.h"

namespace rpcsight {

namespace {

// In the order of lead_, which set_bucket fills by index and jsonl_row pairs with these keys by
// index. The csv header in begin_document spells the same five names out by hand, so a new order
// has to be made in all three places.
constexpr std::string_view LEAD_KEYS[5] = {"host", "report", "bucket_start", "bucket_end",
                                           "entries"};
// In the order of tail_. Both the csv header and jsonl_row take the names from here, but
// set_bucket fills the values by position.
constexpr std::string_view TAIL_KEYS[4] = {"first_entry", "last_entry", "partial",
                                           "covered_seconds"};
// Each name stands for the series at its offset from PACKET_SERIES, as those of TRAFFIC_NAMES do
// from TRAFFIC_SERIES.
constexpr std::string_view PACKET_NAMES[3] = {"network", "to_host", "dropped"};
constexpr std::string_view TRAFFIC_NAMES[2] = {"rpc", "nfs"};

}  // namespace

// Only csv has a header, since each jsonl line carries its own keys. The columns must stay in the
// order in which row() appends them: lead, kind, name, count, procedures, tail, comparison.
void rows_writer::begin_document() {
  if (form_ != form::csv) return;
  text_ = "host,report,bucket_start,bucket_end,entries,kind,name,count";
  for (const procedure_name& procedure : NFS_PROCEDURES) {
    text_ += ',';
    text_ += procedure.key;
  }
  for (std::string_view key : TAIL_KEYS) {
    text_ += ',';
    text_ += key;
  }
  text_ += ",compared_count,compared_covered_seconds\r\n";
  out_.write(text_);
  if (settings_.stream) out_.flush();
}

// Without buckets, the whole report is written here as one bucket. With them no row is written
// yet. The pointer kept to `totals` is read again by report_peaks, so those figures must live
// until then.
void rows_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  report_ = reports_begun_ = report.number;
  totals_ = &totals;
  if (!settings_.buckets) {
    // The report's one bucket ends, as every bucket does, just after its
    // last entry: a date is of whole seconds.
    std::optional<wall_seconds> end;
    if (report.last_date) end = *report.last_date + 1;
    set_bucket({report.first_date, end, report.first_date, report.last_date, false}, totals.entries,
               totals.covered_seconds, nullptr);
    write_rows(totals, stats);
  }
}

void rows_writer::end_report() {
  if (settings_.stream) out_.flush();
}

// The rows take the number after that of the last report begun: once report 2 has begun, they say
// 3. Unlike end_report, this flushes whether or not streaming is set.
void rows_writer::bucket_closed(const bucket_info& bucket, const figures& part,
                                const log_stats& stats) {
  report_ = reports_begun_ + 1;
  this->bucket(bucket, part, stats);
  out_.flush();
}

void rows_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) {
  bucket_dates dates;
  if (bucket.dated) dates = {bucket.start, bucket.end, bucket.first_entry, bucket.last_entry};
  // Set after the dates, because the assignment above replaces the whole struct and would reset
  // the flag.
  dates.partial = bucket.partial;
  // Both tests are needed: a comparison may be asked for and still have found nothing, and then
  // the compared columns stay without values.
  const bool compared = bucket.compared != nullptr && bucket.compared->found;
  set_bucket(dates, part.entries, part.covered_seconds, compared ? bucket.compared->part : nullptr);
  write_rows(part, stats);
}

// Makes the shared columns as finished text in the output's form, quoted where it needs quotes, so
// that the rows can copy them as they are. It has to run before any row of the bucket, and after
// report_ is set. `compared` is kept as a pointer, which write_rows follows.
void rows_writer::set_bucket(const bucket_dates& dates, std::int32_t entries,
                             std::int64_t covered_seconds, const figures* compared) {
  const bool csv = form_ == form::csv;
  // The append functions below add to what is there, so text of the bucket before would otherwise
  // run into this one's. In csv a missing date then simply leaves its cell empty.
  for (std::string& lead : lead_) lead.clear();
  for (std::string& tail : tail_) tail.clear();
  compared_covered_.clear();
  if (csv) {
    append_csv_field(lead_[0], settings_.host);
  } else if (settings_.host.empty()) {
    lead_[0] = "null";
  } else {
    append_json_string(lead_[0], settings_.host);
  }
  lead_[1] = std::to_string(report_);
  if (csv) {
    if (dates.start) append_iso_time(lead_[2], *dates.start);
    if (dates.end) append_iso_time(lead_[3], *dates.end);
    if (dates.first_entry) append_iso_time(tail_[0], *dates.first_entry);
    if (dates.last_entry) append_iso_time(tail_[1], *dates.last_entry);
    // A flag as the databases that import CSV take a boolean.
    tail_[2] = dates.partial ? "1" : "0";
  } else {
    append_json_time(lead_[2], dates.start);
    append_json_time(lead_[3], dates.end);
    append_json_time(tail_[0], dates.first_entry);
    append_json_time(tail_[1], dates.last_entry);
    tail_[2] = dates.partial ? "true" : "false";
  }
  lead_[4] = std::to_string(entries);
  tail_[3] = std::to_string(covered_seconds);
  compared_ = compared;
  if (compared != nullptr) compared_covered_ = std::to_string(compared->covered_seconds);
}

// Gathers all the rows of one bucket in text_ and hands them over in a single write. The caller
// has just called set_bucket for the same figures.
void rows_writer::write_rows(const figures& part, const log_stats& stats) {
  text_.clear();
  // No comparison gives no value, which is kept apart from a compared count of 0: the first is an
  // empty cell or null, the second a 0.
  const auto compared = [&](std::size_t series) -> std::optional<std::uint64_t> {
    if (compared_ == nullptr) return std::nullopt;
    return series_count(*compared_, series);
  };
  for (std::size_t i = 0; i < 3; ++i) {
    row("packets", PACKET_NAMES[i], series_count(part, PACKET_SERIES + i), nullptr,
        compared(PACKET_SERIES + i));
  }
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    row("category", stats.packet_counters[i].name, part.categories[i], nullptr,
        compared(CATEGORY_SERIES + i));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    row("traffic", TRAFFIC_NAMES[i], series_count(part, TRAFFIC_SERIES + i), nullptr,
        compared(TRAFFIC_SERIES + i));
  }
  // The member pointer picks the same table in the compared figures, and the slot, not the name,
  // is what ties the two counters together.
  const auto compared_counter = [&](const named_figures figures::*table,
                                    std::size_t slot) -> std::optional<std::uint64_t> {
    if (compared_ == nullptr) return std::nullopt;
    return (compared_->*table).total_of(slot);
  };
  for (std::size_t slot : shown_slots(part.nfs_counters)) {
    row("nfs", stats.nfs_counters.slots[slot].name, part.nfs_counters[slot].total,
        &part.nfs_counters[slot], compared_counter(&figures::nfs_counters, slot));
  }
  // A kind of its own, so that no sum of the calls of nfs or file rows
  // takes in a number of counters.
  if (settings_.top) row("left_out", "nfs", left_out(), nullptr, std::nullopt);
  // shown_slots comes only after the nfs left_out row is made: left_out() takes no table, and
  // tells of the latest selection.
  for (std::size_t slot : shown_slots(part.file_counters)) {
    row("file", stats.file_counters.slots[slot].name, part.file_counters[slot].total,
        &part.file_counters[slot], compared_counter(&figures::file_counters, slot));
  }
  if (settings_.top) row("left_out", "file", left_out(), nullptr, std::nullopt);
  out_.write(text_);
}

// Each peak may lie in another bucket, so the shared columns are made again for every row: one
// series can peak in the hour from 12:00 and the next in that from 13:00. They hold the peak's
// bucket afterwards, and set_bucket must run again before other rows. A series without a peak gets
// no row.
void rows_writer::peak_row(std::string_view kind, std::string_view name, const peak& p) {
  if (!p.found) return;
  set_bucket(
      {p.bucket.start, p.bucket.end, p.bucket.first_entry, p.bucket.last_entry, p.bucket.partial},
      p.entries, p.covered_seconds, nullptr);
  row(kind, name, p.count, nullptr, std::nullopt);
}

// Chooses the named counters by the report's totals, not by their peaks, so that the peak rows are
// of the same counters that the totals would show. This needs begin_report to have run first, as
// it sets totals_.
void rows_writer::report_peaks(const peak_table& peaks, const log_stats& stats) {
  text_.clear();
  for (std::size_t i = 0; i < 3; ++i) {
    peak_row("peak_packets", PACKET_NAMES[i], peaks.of_series(PACKET_SERIES + i));
  }
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    peak_row("peak_category", stats.packet_counters[i].name, peaks.of_series(CATEGORY_SERIES + i));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    peak_row("peak_traffic", TRAFFIC_NAMES[i], peaks.of_series(TRAFFIC_SERIES + i));
  }
  for (std::size_t slot : shown_slots(totals_->nfs_counters)) {
    peak_row("peak_nfs", stats.nfs_counters.slots[slot].name, peaks.of_nfs_counter(slot));
  }
  for (std::size_t slot : shown_slots(totals_->file_counters)) {
    peak_row("peak_file", stats.file_counters.slots[slot].name, peaks.of_file_counter(slot));
  }
  peak_row("busiest", "network", peaks.busiest());
  out_.write(text_);
}

// `counts` is null for rows that have no calls by procedure, and `compared` is empty where there
// is no comparison. `kind` goes out unescaped and must be a plain word, while `name` can come from
// the log and is escaped.
void rows_writer::row(std::string_view kind, std::string_view name, std::uint64_t count,
                      const counter_counts* counts, std::optional<std::uint64_t> compared) {
  if (form_ == form::csv) {
    for (const std::string& lead : lead_) {
      text_ += lead;
      text_ += ',';
    }
    text_ += kind;
    text_ += ',';
    append_csv_field(text_, name);
    text_ += ',';
    append_count(text_, count);
    // The comma is added even without counts, so that the columns after the procedures stay under
    // their headings.
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      text_ += ',';
      if (counts != nullptr) append_count(text_, counts->proc_counts[k]);
    }
    for (const std::string& tail : tail_) {
      text_ += ',';
      text_ += tail;
    }
    // A comparison is its count and its seconds, or neither: a left_out
    // row's number of counters has none.
    text_ += ',';
    if (compared) append_count(text_, *compared);
    text_ += ',';
    if (compared) text_ += compared_covered_;
    text_ += "\r\n";
    return;
  }
  jsonl_row(kind, name, count, counts, compared);
}

// Every line has the same keys, with null where there is no value. The lead and tail values are
// already JSON, so quotes are added here only around the keys and the kind.
void rows_writer::jsonl_row(std::string_view kind, std::string_view name, std::uint64_t count,
                            const counter_counts* counts, std::optional<std::uint64_t> compared) {
  for (std::size_t i = 0; i < 5; ++i) {
    text_ += i == 0 ? "{\"" : ",\"";
    text_ += LEAD_KEYS[i];
    text_ += "\":";
    text_ += lead_[i];
  }
  text_ += ",\"kind\":\"";
  text_ += kind;
  text_ += "\",\"name\":";
  append_json_string(text_, name);
  text_ += ",\"count\":";
  append_count(text_, count);
  for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
    text_ += ",\"";
    text_ += NFS_PROCEDURES[k].key;
    text_ += "\":";
    if (counts != nullptr) {
      append_count(text_, counts->proc_counts[k]);
    } else {
      text_ += "null";
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    text_ += ",\"";
    text_ += TAIL_KEYS[i];
    text_ += "\":";
    text_ += tail_[i];
  }
  text_ += ",\"compared_count\":";
  if (compared) {
    append_count(text_, *compared);
    text_ += ",\"compared_covered_seconds\":";
    text_ += compared_covered_;
  } else {
    text_ += "null,\"compared_covered_seconds\":null";
  }
  text_ += "}\n";
}

}  // namespace rpcsight
