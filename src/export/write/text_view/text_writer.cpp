// The terminal view's writer: the reports and buckets the model hands on,
// made into the view, written at once or drawn again as frames.
#include "export/write/text_view/text_writer.h"

#include <utility>

#include "export/write/text_view/view.h"

namespace rpcsight {

namespace {

// What a terminal is told to redraw in place: the cursor home first, the
// rest of each line cleared after it, and the lines below the frame at
// the end, so that nothing is cleared before it is drawn again.
constexpr std::string_view HOME = "\x1b[H";
constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";
constexpr std::string_view CLEAR_LINE_END = "\x1b[K";
constexpr std::string_view CLEAR_BELOW = "\x1b[J";

}  // namespace

text_writer::text_writer(output& out, writer_settings settings, bucket_kind bucket,
                         bool chosen_bucket, std::function<text_screen()> measure)
    : export_writer(out, std::move(settings)),
      measure_(std::move(measure)),
      chosen_(chosen_bucket),
      screen_(measure_()),
      cells_(bucket, chosen_bucket, screen_.columns) {}

void text_writer::bucket_closed(const bucket_info& bucket, const figures& part,
                                const log_stats& /*stats*/) {
  if (bucket.compared != nullptr) compare_ = bucket.compared->duration;
  cells_.add_closed(bucket, part);
}

void text_writer::begin_report(const report_info& report, const figures& totals,
                               const log_stats& stats) {
  report_ = report;
  totals_ = &totals;
  stats_ = &stats;
  peaks_ = nullptr;
  undated_ = false;
  cells_.clear_open();
}

void text_writer::bucket(const bucket_info& bucket, const figures& part, const log_stats&) {
  if (!bucket.dated) {
    undated_ = !part.empty();
    return;
  }
  if (bucket.compared != nullptr) compare_ = bucket.compared->duration;
  cells_.set_open(bucket, part);
}

void text_writer::report_peaks(const peak_table& peaks, const log_stats&) { peaks_ = &peaks; }

void text_writer::end_report() {
  screen_ = measure_();
  const view_report view{report_,  *totals_, *stats_,  peaks_,         cells_,
                         undated_, !chosen_, compare_, settings_.host, settings_.top};
  std::vector<std::string> lines = view_lines(view, screen_);
  cells_.clear_open();
  if (settings_.stream) {
    frame_ = std::move(lines);
    return;
  }
  std::string text = first_report_ ? "" : "\n";
  first_report_ = false;
  for (const std::string& line : lines) text += line + "\n";
  out_.write(text);
}

void text_writer::end_document() {
  if (settings_.stream && !frame_.empty()) redraw();
}

std::vector<std::string> text_writer::fitted_frame() const {
  std::vector<std::string> lines = frame_;
  const std::size_t rows = screen_.rows;
  if (!screen_.terminal || rows < 2 || lines.size() <= rows - 1) return lines;
  const std::size_t more = lines.size() - (rows - 2);
  lines.resize(rows - 2);
  view_line line(screen_, screen_.columns);
  line.add(std::to_string(more) + " more lines: a taller terminal shows them", text_style::faint);
  lines.push_back(line.text());
  return lines;
}

void text_writer::redraw() {
  std::vector<std::string> lines = fitted_frame();
  if (drawn_once_ && lines == drawn_) return;
  std::string text;
  if (screen_.terminal) {
    text += HOME;
    if (!drawn_once_) text += CLEAR_SCREEN;
    for (const std::string& line : lines) {
      text += line;
      text += CLEAR_LINE_END;
      text += '\n';
    }
    text += CLEAR_BELOW;
  } else {
    if (drawn_once_) text += std::string(screen_.columns, '=') + "\n";
    for (const std::string& line : lines) text += line + "\n";
  }
  out_.write(text);
  drawn_ = std::move(lines);
  drawn_once_ = true;
}

}  // namespace rpcsight
