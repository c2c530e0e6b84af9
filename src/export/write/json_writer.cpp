// The JSON document, written a report at a time and a bucket at a time as
// the model hands them on.
#include "export/write/json_writer.h"

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/json_time.h"
#include "stats/procedures.h"

namespace rpcsight {

namespace {

// An empty text that is present still goes through append_json_string, so a reader can tell it
// from an absent one, which becomes null.
void append_optional_text(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// "name":{"count":N,"share":S}
void append_group(std::string& text, const char* name, const figures& part, std::uint64_t count) {
  text += '"';
  // The name goes in unescaped, so it has to be a plain key such as "rpc" or "nfs".
  text += name;
  text += "\":{\"count\":";
  append_count(text, count);
  text += ",\"share\":";
  append_share(text, category_share(part, count));
  text += '}';
}

// The order matters: report_peaks pairs key i with the series PACKET_SERIES + i. The keys match
// those append_figures writes under "packets", so a count and its peak are found by the same name.
constexpr const char* PACKET_KEYS[3] = {"network", "to_host", "dropped"};

}  // namespace

// Leaves the object and its "reports" array open for end_document to close.
void json_writer::begin_document() { out_.write("{\"schema_version\":3,\"reports\":["); }

// Writes the counters in the order of `slots`; a slot indexes both the counts in `table` and the
// names in `names`. An empty list gives [].
void json_writer::append_named(std::string& text, const named_figures& table,
                               const counter_table& names, const figures& part,
                               const std::vector<std::size_t>& slots) const {
  text += '[';
  bool first = true;
  for (std::size_t slot : slots) {
    // For a comparison the slots were chosen from another bucket's table, so this table may be
    // asked for a counter that its own bucket did not name.
    const counter_counts counts = table.counts_of(slot);
    text += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    append_json_string(text, names.slots[slot].name);
    text += ",\"count\":";
    append_count(text, counts.total);
    text += ",\"share\":";
    append_share(text, counter_share(part, counts.total));
    text += ",\"procedures\":{";
    // Each procedure is written, those with a count of 0 too, so the object has the same keys for
    // every counter.
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      if (k != 0) text += ',';
      text += '"';
      text += NFS_PROCEDURES[k].key;
      text += "\":";
      append_count(text, counts.proc_counts[k]);
    }
    text += "}}";
  }
  text += ']';
}

// Serves the report's totals, a bucket and the bucket compared alike, which is what gives them the
// same shape. It writes no braces and no leading comma; both are the caller's.
void json_writer::append_figures(std::string& text, const figures& part, const log_stats& stats,
                                 const std::vector<std::size_t>* slots[2]) const {
  text += "\"entries\":";
  text += std::to_string(part.entries);
  text += ",\"covered_seconds\":";
  text += std::to_string(part.covered_seconds);
  text += ",\"packets\":{\"network\":";
  append_count(text, part.network_packets);
  text += ",\"to_host\":";
  append_count(text, part.host_packets);
  text += ",\"dropped\":";
  append_count(text, part.dropped_packets);
  text += "},\"categories\":[";
  // One index serves both the names in `stats` and the counts in `part`, and categories that
  // counted nothing are listed too.
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    text += i == 0 ? "{\"name\":" : ",{\"name\":";
    append_json_string(text, stats.packet_counters[i].name);
    text += ",\"count\":";
    append_count(text, part.categories[i]);
    text += ",\"share\":";
    append_share(text, category_share(part, part.categories[i]));
    text += '}';
  }
  text += "],\"traffic\":{";
  append_group(text, "rpc", part, rpc_packets(part));
  text += ',';
  append_group(text, "nfs", part, nfs_packets(part));
  text += "},\"nfs_counters\":";
  // A comparison lists the counters of the bucket it is beside, and so
  // leaves none out of its own.
  append_named(text, part.nfs_counters, stats.nfs_counters, part,
               slots != nullptr ? *slots[0] : shown_slots(part.nfs_counters));
  // left_out() is not told which table it is for, so this has to come before shown_slots chooses
  // from the file counters. With `slots` given nothing was chosen here, and there is no number to
  // write.
  if (slots == nullptr) append_left_out(text, "nfs_counters_left_out");
  text += ",\"file_counters\":";
  append_named(text, part.file_counters, stats.file_counters, part,
               slots != nullptr ? *slots[1] : shown_slots(part.file_counters));
  if (slots == nullptr) append_left_out(text, "file_counters_left_out");
}

void json_writer::append_left_out(std::string& text, std::string_view key) const {
  if (!settings_.top) return;
  text += ",\"";
  text += key;
  text += "\":";
  text += std::to_string(left_out());
}

// Leaves the report's object open, and with buckets its "buckets" array too, so that each bucket
// can be written as it comes; end_report closes the object.
void json_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  text_.clear();
  // The line break goes before each report rather than after it, together with the comma that all
  // but the first need. first_report_ is not set back, so one writer writes one document.
  text_ += first_report_ ? "\n{\"report\":" : ",\n{\"report\":";
  first_report_ = false;
  text_ += std::to_string(report.number);
  // Without a host the key is left out, whereas a missing date below keeps its key and is null.
  if (!settings_.host.empty()) {
    text_ += ",\"host\":";
    append_json_string(text_, settings_.host);
  }
  text_ += ",\"packets_from\":";
  append_json_string(text_, report.packets_from);
  text_ += ",\"packets_to\":";
  append_json_string(text_, report.packets_to);
  text_ += ",\"first_date\":";
  append_json_time(text_, report.first_date);
  text_ += ",\"last_date\":";
  append_json_time(text_, report.last_date);
  text_ += ",\"first_date_text\":";
  append_optional_text(text_, report.first_date_text);
  text_ += ",\"last_date_text\":";
  append_optional_text(text_, report.last_date_text);
  text_ += ',';
  append_figures(text_, totals, stats);
  if (settings_.buckets) text_ += ",\"buckets\":[";
  out_.write(text_);
  first_bucket_ = true;
  peaks_written_ = false;
  // Only the address is kept, and report_peaks reads through it, so the caller's totals must live
  // until the peaks are written.
  totals_ = &totals;
}

void json_writer::append_dates(std::string& text, const bucket_info& bucket) const {
  // These stay empty for an undated bucket, so its four times come out as null whatever the
  // bucket's own fields hold; the partial flag is written either way.
  std::optional<wall_seconds> start, end, first_entry, last_entry;
  if (bucket.dated) {
    start = bucket.start;
    end = bucket.end;
    first_entry = bucket.first_entry;
    last_entry = bucket.last_entry;
  }
  text += "\"start\":";
  append_json_time(text, start);
  text += ",\"end\":";
  append_json_time(text, end);
  text += ",\"first_entry\":";
  append_json_time(text, first_entry);
  text += ",\"last_entry\":";
  append_json_time(text, last_entry);
  text += bucket.partial ? ",\"partial\":true" : ",\"partial\":false";
}

void json_writer::append_compared(std::string& text, const bucket_info& bucket, const figures& part,
                                  const log_stats& stats) {
  const bucket_comparison& comparison = *bucket.compared;
  text += ",\"compared\":";
  // This comes before any use of comparison.part, which may be null where no earlier bucket was
  // found. The key is still written, so null means that none was found and a missing key that none
  // was asked for.
  if (!comparison.found) {
    text += "null";
    return;
  }
  // The choice is made from the later bucket's figures: if it shows slots 2 and 5, the earlier one
  // lists 2 and 5 in that order, even where its own highest are others. append_figures needs both
  // lists at once, so each has its own member.
  slots_[0] = shown_slots(part.nfs_counters);
  slots_[1] = shown_slots(part.file_counters);
  const std::vector<std::size_t>* slots[2] = {&slots_[0], &slots_[1]};
  text += '{';
  append_dates(text, comparison.earlier);
  text += ',';
  append_figures(text, *comparison.part, stats, slots);
  text += '}';
}

void json_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) {
  text_.clear();
  text_ += first_bucket_ ? "{" : ",{";
  first_bucket_ = false;
  append_dates(text_, bucket);
  text_ += ',';
  append_figures(text_, part, stats);
  if (bucket.compared != nullptr) append_compared(text_, bucket, part, stats);
  text_ += '}';
  out_.write(text_);
}

// {"start":...,"end":...,"partial":...,"count":N,"covered_seconds":S,
// "rate":R}, or null where no bucket covered time.
void json_writer::append_peak(std::string& text, const peak& p) const {
  if (!p.found) {
    text += "null";
    return;
  }
  text += "{\"start\":";
  append_json_time(text, p.bucket.start);
  text += ",\"end\":";
  append_json_time(text, p.bucket.end);
  text += p.bucket.partial ? ",\"partial\":true" : ",\"partial\":false";
  text += ",\"count\":";
  append_count(text, p.count);
  text += ",\"covered_seconds\":";
  text += std::to_string(p.covered_seconds);
  text += ",\"rate\":";
  // A peak of 36000 packets over 3600 covered seconds has the rate 10.
  if (const std::optional<double> rate = p.rate()) {
    append_rate(text, *rate);
  } else {
    text += "null";
  }
  text += '}';
}

void json_writer::append_named_peaks(std::string& text, const named_figures& table,
                                     const counter_table& names, const peak_table& peaks,
                                     bool nfs) const {
  text += '[';
  bool first = true;
  // `table` holds the report's totals and only decides which counters are listed, so the peaks
  // name the same counters in the same order as the report's own table.
  for (std::size_t slot : shown_slots(table)) {
    text += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    append_json_string(text, names.slots[slot].name);
    text += ",\"peak\":";
    append_peak(text, nfs ? peaks.of_nfs_counter(slot) : peaks.of_file_counter(slot));
    text += '}';
  }
  text += ']';
}

void json_writer::report_peaks(const peak_table& peaks, const log_stats& stats) {
  // The leading bracket ends the "buckets" array, so this must follow the last bucket of a report
  // begun with buckets on.
  text_ = "],\"peaks\":{\"packets\":{";
  for (std::size_t i = 0; i < 3; ++i) {
    text_ += i == 0 ? "\"" : ",\"";
    text_ += PACKET_KEYS[i];
    text_ += "\":";
    append_peak(text_, peaks.of_series(PACKET_SERIES + i));
  }
  text_ += "},\"categories\":[";
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    text_ += i == 0 ? "{\"name\":" : ",{\"name\":";
    append_json_string(text_, stats.packet_counters[i].name);
    text_ += ",\"peak\":";
    append_peak(text_, peaks.of_series(CATEGORY_SERIES + i));
    text_ += '}';
  }
  text_ += "],\"traffic\":{\"rpc\":";
  append_peak(text_, peaks.of_series(TRAFFIC_SERIES));
  text_ += ",\"nfs\":";
  append_peak(text_, peaks.of_series(TRAFFIC_SERIES + 1));
  text_ += "},\"nfs_counters\":";
  append_named_peaks(text_, totals_->nfs_counters, stats.nfs_counters, peaks, true);
  text_ += ",\"file_counters\":";
  append_named_peaks(text_, totals_->file_counters, stats.file_counters, peaks, false);
  // The brace ends "peaks", which makes "busiest_bucket" a field of the report beside it.
  text_ += "},\"busiest_bucket\":";
  append_peak(text_, peaks.busiest());
  out_.write(text_);
  peaks_written_ = true;
}

void json_writer::end_report() {
  // The "buckets" array is closed exactly once: by report_peaks where it ran, otherwise here.
  // Without buckets it was not opened.
  if (settings_.buckets && !peaks_written_) out_.write("]");
  out_.write("}");
}

// With no report written the array holds just the line break, which is still valid JSON.
void json_writer::end_document() { out_.write("\n]}\n"); }

}  // namespace rpcsight
