// --format prom: the Prometheus text format, for the last report of the
// input, with HELP and TYPE lines and no timestamps, as a textfile
// collector reads it, and the run's own figures after the log's. File
// counters can number a thousand and are left out unless --files is given;
// --files-matching and --top bound them. With --top, a gauge says how many
// counters of each table written were left out.
#pragma once

#include "export/write/writer.h"

namespace rpcsight {

class prom_writer : public export_writer {
 public:
  using export_writer::export_writer;
  void begin_report(const report_info& report, const figures& totals,
                    const log_stats& stats) override;
  void end_document() override;
  // The metrics file holds the last report alone, and is replaced whole.
  bool writes_whole_text() const override { return true; }
  std::string_view whole_text() override;
  void reports_health(const run_health& health) override { health_ = &health; }

 private:
  // A family's HELP and TYPE lines, before its first sample.
  void family(std::string_view name, std::string_view type, std::string_view help);
  // One sample, with the host label first when there is one.
  void sample(std::string_view name,
              std::initializer_list<std::pair<std::string_view, std::string_view>> labels,
              std::string_view value);
  void named(const named_figures& table, const counter_table& names, std::string_view metric,
             std::string_view label, std::string_view what,
             const std::function<bool(std::size_t)>& keep = {});
  // A family of one sample without labels but the host's.
  void single(std::string_view name, std::string_view type, std::string_view help,
              std::uint64_t value);
  // The run's own figures, after the report's.
  void named_tables(const figures& totals, const log_stats& stats);
  void health();

  // Each report replaces the one before; only the last is written. The
  // run's figures follow its first `report_size_` bytes, made anew for
  // every write.
  std::string text_;
  std::size_t report_size_ = 0;
  const run_health* health_ = nullptr;
};

// The seconds since the epoch of a wall-clock time of the log, read in the
// machine's local time zone; nothing where it has no such time.
std::optional<long long> local_epoch_seconds(wall_seconds time);

}  // namespace rpcsight
