// The summary page, the header block and the breakdown pages, written
// from the statistics (report.h).
#include "report/report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stats/procedures.h"
#include "stats/shares.h"

namespace rpcsight {

namespace {

// Lays the statistics out as pages of fixed-width text. print_summary() writes the first page and,
// when verbose, has print_proc_breakdown() add three more; each page opens with
// print_report_header() and closes with a form feed. The tables are printed in slot order, without
// sorting. Write errors are not looked at here: report_printer asks the output once the whole
// report has been written.
const char* time_text(const std::optional<std::string>& time) {
  // The way printf writes a missing string.
  return time ? time->c_str() : "(null)";
}

// `label` is scratch space lent by the caller, so that one string serves all lines of a page;
// whatever it held before is overwritten.
void print_counter_line(output& out, std::string& label, std::string_view name, std::uint64_t total,
                        float share) {
  label.assign(name);
  label.push_back(':');
  out.write("    ");
  out.write_left_aligned(label.c_str(), 25);
  out.write(" ");
  out.write_figure(static_cast<long>(total), 8);
  out.printf(" %7.0f%%\n", static_cast<double>(share));
}

void print_counter_lines(output& out, std::string& label, const counter_table& table,
                         float divisor) {
  for (std::size_t i = 0; i < table.used; ++i) {
    const named_counter& counter = table.slots[i];
    print_counter_line(out, label, counter.name, counter.total,
                       named_share(counter.total, divisor));
  }
}

// Prints six of each counter's procedure counts, from index `first` on. The caller must keep first
// + 5 within proc_counts. An empty table prints nothing.
void print_proc_rows(output& out, const counter_table& table, std::size_t first) {
  for (std::size_t i = 0; i < table.used; ++i) {
    const named_counter& counter = table.slots[i];
    out.write_left_aligned(counter.name.c_str(), 25);
    for (std::size_t k = first; k < first + 6; ++k) {
      out.write_figure(static_cast<long>(counter.proc_counts[k]), 8);
      out.write(" ");
    }
    out.write("\n");
  }
}

}  // namespace

void print_report_header(const log_stats& stats, output& out) {
  out.write("Rpcsight logfile summary:\n");
  // The precision cuts each time to its first 24 characters, so that anything after them, such as
  // a line feed, cannot break the line.
  out.printf("    Log time:     %.24s to %.24s\n", time_text(stats.start_time),
             time_text(stats.end_time));
  out.printf("    Log entries:  %d\n", stats.entry_count);
  // The host texts bring their own line feeds.
  out.printf("    Packets from: %s", stats.packets_from.data());
  // As the text ends its own line, the line feed added here leaves a blank line below the header.
  out.printf("    Packets to:   %s\n", stats.packets_to.data());
}

void print_summary(const log_stats& stats, bool verbose, output& out) {
  print_report_header(stats, out);
  out.write("Total packets:\n");
  out.printf("    %8ld (network) %8ld (to host) %8ld (dropped)\n\n",
             static_cast<long>(stats.network_packets), static_cast<long>(stats.host_packets),
             static_cast<long>(stats.dropped_packets));

  out.write("Packet counters:\n");
  std::string label;
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    const packet_counter& category = stats.packet_counters[i];
    const float share = packet_share(category.total, stats.network_packets, stats.host_packets);
    print_counter_line(out, label, category.name, category.total, share);
    // Sets the first eight counters apart from the rest by a blank line; the position is fixed, so
    // reordering packet_counters moves the gap to other names.
    if (i == 7) out.write("\n");
  }

  // One divisor serves both tables: the file counters' shares are taken of the same NFS call total
  // as the NFS counters' and can be compared with them.
  float divisor = nfs_call_total(stats);
  if (!stats.nfs_counters.empty()) {
    out.write("\nNFS counters:\n");
    print_counter_lines(out, label, stats.nfs_counters, divisor);
  }
  if (!stats.file_counters.empty()) {
    out.write("\nFile counters:\n");
    print_counter_lines(out, label, stats.file_counters, divisor);
  }
  out.write("\f");

  if (verbose) print_proc_breakdown(stats, out);
}

void print_proc_breakdown(const log_stats& stats, output& out) {
  for (int page = 1; page <= 3; ++page) {
    // Pages 1, 2 and 3 start at procedures 0, 6 and 12, so that NFS_PROCEDURES and every
    // proc_counts need at least 18 entries.
    std::size_t first = 6 * static_cast<std::size_t>(page - 1);
    print_report_header(stats, out);
    out.printf("NFS Procedure Call Summary (part %d):\n", page);
    // Blanks over the column of names. Each heading then has to be 8 characters wide to stand
    // above its figures, which print_proc_rows() writes 8 wide with a space after.
    out.write("                         ");
    for (std::size_t k = first; k < first + 6; ++k) {
      out.write(NFS_PROCEDURES[k].heading);
      out.write(" ");
    }
    out.write("\n");
    print_proc_rows(out, stats.nfs_counters, first);
    // Only the blank line needs the check, since the rows of an empty table come to nothing
    // anyway.
    if (!stats.file_counters.empty()) out.write("\n");
    print_proc_rows(out, stats.file_counters, first);
    out.write("\f");
  }
}

}  // namespace rpcsight
