// The Prometheus text of a report, made anew for each report and written
// once, at the end or, when following, at each catch-up, with the run's
// own figures as they are at that moment.
#include "export/write/prom_writer.h"

#include <fnmatch.h>

#include <array>
#include <ctime>
#include <tuple>

#include "common/version.h"
#include "export/text/numbers.h"
#include "export/text/text.h"
#include "stats/procedures.h"

namespace rpcsight {

std::optional<long long> local_epoch_seconds(wall_seconds time) {
  // The wall-clock fields, then mktime, which knows the local zone and its
  // summer time.
  std::string iso;
  append_iso_time(iso, time);
  std::tm fields{};
  if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
    return std::nullopt;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  const std::time_t epoch = std::mktime(&fields);
  if (epoch == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<long long>(epoch);
}

void prom_writer::family(std::string_view name, std::string_view type, std::string_view help) {
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  text_ += help;
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void prom_writer::sample(
    std::string_view name,
    std::initializer_list<std::pair<std::string_view, std::string_view>> labels,
    std::string_view value) {
  text_ += name;
  bool first = true;
  auto label = [&](std::string_view key, std::string_view text) {
    text_ += first ? '{' : ',';
    first = false;
    text_ += key;
    text_ += '=';
    append_prom_label(text_, text);
  };
  if (!settings_.host.empty()) label("host", settings_.host);
  for (const auto& [key, text] : labels) label(key, text);
  if (!first) text_ += '}';
  text_ += ' ';
  text_ += value;
  text_ += '\n';
}

void prom_writer::single(std::string_view name, std::string_view type, std::string_view help,
                         std::uint64_t value) {
  family(name, type, help);
  std::string text;
  append_count(text, value);
  sample(name, {}, text);
}

void prom_writer::named(const named_figures& table, const counter_table& names,
                        std::string_view metric, std::string_view label, std::string_view what,
                        const std::function<bool(std::size_t)>& keep) {
  const std::vector<std::size_t> slots = shown_slots(table, keep);
  if (slots.empty()) return;
  const std::string calls = std::string("rpcsight_") + std::string(metric) + "_calls_total";
  const std::string procedures =
      std::string("rpcsight_") + std::string(metric) + "_procedure_calls_total";
  std::string value;
  family(calls, "counter", std::string("Calls counted for each ") + std::string(what) + ".");
  for (std::size_t slot : slots) {
    value.clear();
    append_count(value, table[slot].total);
    sample(calls, {{label, names.slots[slot].name}}, value);
  }
  family(procedures, "counter",
         std::string("Calls of each NFS version 2 procedure for each ") + std::string(what) + ".");
  for (std::size_t slot : slots) {
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      value.clear();
      append_count(value, table[slot].proc_counts[k]);
      sample(procedures, {{label, names.slots[slot].name}, {"procedure", NFS_PROCEDURES[k].key}},
             value);
    }
  }
}

// The NFS counters, the file counters as --files and --files-matching ask,
// and with --top how many of each were left out.
void prom_writer::named_tables(const figures& totals, const log_stats& stats) {
  named(totals.nfs_counters, stats.nfs_counters, "nfs", "export", "NFS counter");
  const std::string nfs_left_out = std::to_string(left_out());
  std::string file_left_out;
  if (settings_.files) {
    // Matched anew at every report: a slot's name changes only at the
    // start of a log, and a thousand matches cost little beside the text.
    const auto matches = [&](std::size_t slot) {
      for (const std::string& pattern : settings_.file_patterns) {
        if (::fnmatch(pattern.c_str(), stats.file_counters.slots[slot].name.c_str(), 0) == 0)
          return true;
      }
      return false;
    };
    named(totals.file_counters, stats.file_counters, "file", "file", "file counter",
          settings_.file_patterns.empty() ? std::function<bool(std::size_t)>() : matches);
    file_left_out = std::to_string(left_out());
  }
  if (settings_.top) {
    family("rpcsight_left_out_counters", "gauge",
           "Named counters of each table written that --top left out.");
    sample("rpcsight_left_out_counters", {{"table", "nfs"}}, nfs_left_out);
    if (settings_.files) sample("rpcsight_left_out_counters", {{"table", "file"}}, file_left_out);
  }
}

void prom_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  text_.clear();
  std::string value = std::to_string(totals.entries);
  family("rpcsight_log_entries_total", "counter", "Entries read in the log.");
  sample("rpcsight_log_entries_total", {}, value);

  // One family for each of the three totals, since they count different
  // things: a sum over the series of one family then always means something.
  const std::array<std::tuple<std::string_view, std::string_view, std::uint64_t>, 3> totals_of = {
      {{"rpcsight_network_packets_total", "Packets seen on the network in the log's intervals.",
        totals.network_packets},
       {"rpcsight_host_packets_total", "Packets sent to the host in the log's intervals.",
        totals.host_packets},
       {"rpcsight_dropped_packets_total", "Packets dropped in the log's intervals.",
        totals.dropped_packets}}};
  for (const auto& [name, help, count] : totals_of) {
    family(name, "counter", help);
    value.clear();
    append_count(value, count);
    sample(name, {}, value);
  }

  family("rpcsight_category_packets_total", "counter", "Packets of each packet category.");
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    value.clear();
    append_count(value, totals.categories[i]);
    sample("rpcsight_category_packets_total", {{"category", stats.packet_counters[i].name}}, value);
  }
  // The two groups of categories as families of their own, so that no
  // query has to pick their categories out by name.
  const std::array<std::tuple<std::string_view, std::string_view, std::uint64_t>, 2> groups = {
      {{"rpcsight_rpc_packets_total",
        "Packets of the RPC categories, NFS3 Read to Other RPC Packets.", rpc_packets(totals)},
       {"rpcsight_nfs_packets_total", "Packets of the NFS categories, NFS3 Read to NFS Mount.",
        nfs_packets(totals)}}};
  for (const auto& [name, help, count] : groups) {
    family(name, "counter", help);
    value.clear();
    append_count(value, count);
    sample(name, {}, value);
  }

  named_tables(totals, stats);

  family("rpcsight_log_info", "gauge", "The two hosts the log names.");
  sample("rpcsight_log_info",
         {{"packets_from", report.packets_from}, {"packets_to", report.packets_to}}, "1");
  // There from the first write on, 0 before any dated entry, so that an
  // alert on its age fires for a log that never gets one.
  long long last = 0;
  if (report.last_date) last = local_epoch_seconds(*report.last_date).value_or(0);
  family("rpcsight_last_entry_timestamp_seconds", "gauge",
         "The date of the log's last entry, read in the local time zone.");
  sample("rpcsight_last_entry_timestamp_seconds", {}, std::to_string(last));
  report_size_ = text_.size();
}

// The same in a run read once as in one that follows: what a metrics file
// that cron(8) writes wants too. Nothing here reads a clock, so that the
// same log gives the same bytes.
void prom_writer::health() {
  family("rpcsight_export_build_info", "gauge",
         "Always 1; the version of rpcsight-export that wrote the metrics.");
  sample("rpcsight_export_build_info", {{"version", RPCSIGHT_VERSION}}, "1");
  single("rpcsight_export_skipped_lines_total", "counter",
         "Lines passed over as not belonging to the log's grammar.",
         health_ != nullptr && health_->lines != nullptr ? health_->lines->passed_over : 0);
  if (health_ == nullptr || health_->follower == nullptr) return;
  // The follower's alone: they tell of a process that goes on.
  const follow_health& follower = *health_->follower;
  family("rpcsight_export_start_time_seconds", "gauge",
         "When the follower started, in seconds since the epoch.");
  sample("rpcsight_export_start_time_seconds", {}, std::to_string(health_->start_time));
  single("rpcsight_export_log_readable", "gauge",
         "1 while the followed log is there and read, 0 while it is missing.",
         follower.log_readable ? 1 : 0);
  single("rpcsight_export_rotations_total", "counter",
         "Rotations of the followed log: new files that came under its name.", follower.rotations);
  single("rpcsight_export_truncations_total", "counter",
         "Truncations of the followed log, after which it was read from its start.",
         follower.truncations);
  single("rpcsight_export_read_bytes_total", "counter", "Bytes read of the followed log.",
         follower.bytes_read);
  single("rpcsight_export_errors_total", "counter",
         "Errors that the follower met and went on after.", health_->errors);
}

std::string_view prom_writer::whole_text() {
  text_.resize(report_size_);
  health();
  return text_;
}

void prom_writer::end_document() { out_.write(whole_text()); }

}  // namespace rpcsight
