// The JSON document, written a report at a time and a bucket at a time as
// the model hands them on.
#include "export/write/json_writer.h"

#include "export/text/numbers.h"
#include "export/text/text.h"
#include "export/write/json_time.h"
#include "stats/procedures.h"

namespace rpcsight {

namespace {

void append_optional_text(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

void json_writer::begin_document() { out_.write("{\"schema_version\":3,\"reports\":["); }

void json_writer::append_named(std::string& text, const named_figures& table,
                               const counter_table& names, const figures& part) const {
  text += '[';
  bool first = true;
  for (std::size_t slot : shown_slots(table)) {
    const counter_counts& counts = table[slot];
    text += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    append_json_string(text, names.slots[slot].name);
    text += ",\"count\":";
    append_count(text, counts.total);
    text += ",\"share\":";
    append_share(text, counter_share(part, counts.total));
    text += ",\"procedures\":{";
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

void json_writer::append_figures(std::string& text, const figures& part,
                                 const log_stats& stats) const {
  text += "\"entries\":";
  text += std::to_string(part.entries);
  text += ",\"packets\":{\"network\":";
  append_count(text, part.network_packets);
  text += ",\"to_host\":";
  append_count(text, part.host_packets);
  text += ",\"dropped\":";
  append_count(text, part.dropped_packets);
  text += "},\"categories\":[";
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    text += i == 0 ? "{\"name\":" : ",{\"name\":";
    append_json_string(text, stats.packet_counters[i].name);
    text += ",\"count\":";
    append_count(text, part.categories[i]);
    text += ",\"share\":";
    append_share(text, category_share(part, part.categories[i]));
    text += '}';
  }
  text += "],\"nfs_counters\":";
  append_named(text, part.nfs_counters, stats.nfs_counters, part);
  append_left_out(text, "nfs_counters_left_out");
  text += ",\"file_counters\":";
  append_named(text, part.file_counters, stats.file_counters, part);
  append_left_out(text, "file_counters_left_out");
}

void json_writer::append_left_out(std::string& text, std::string_view key) const {
  if (!settings_.top) return;
  text += ",\"";
  text += key;
  text += "\":";
  text += std::to_string(left_out());
}

void json_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  text_.clear();
  text_ += first_report_ ? "\n{\"report\":" : ",\n{\"report\":";
  first_report_ = false;
  text_ += std::to_string(report.number);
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
}

void json_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats& stats) {
  text_.clear();
  text_ += first_bucket_ ? "{\"start\":" : ",{\"start\":";
  first_bucket_ = false;
  std::optional<wall_seconds> start, end, first_entry, last_entry;
  if (bucket.dated) {
    start = bucket.start;
    end = bucket.end;
    first_entry = bucket.first_entry;
    last_entry = bucket.last_entry;
  }
  append_json_time(text_, start);
  text_ += ",\"end\":";
  append_json_time(text_, end);
  text_ += ",\"first_entry\":";
  append_json_time(text_, first_entry);
  text_ += ",\"last_entry\":";
  append_json_time(text_, last_entry);
  text_ += bucket.partial ? ",\"partial\":true," : ",\"partial\":false,";
  append_figures(text_, part, stats);
  text_ += '}';
  out_.write(text_);
}

void json_writer::end_report() { out_.write(settings_.buckets ? "]}" : "}"); }

void json_writer::end_document() { out_.write("\n]}\n"); }

}  // namespace rpcsight
