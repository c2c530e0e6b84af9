// The export's progress line on standard error: how many bytes of the logs
// have been read, of how many where their sizes are known, how fast, and
// which log is being read. It is redrawn in place, only on a terminal and
// only once a run has gone on for more than a second.
//
// The program has one thread and no timers, so the line is brought up to
// date when bytes arrive: the input calls update() after each read, and the
// clock is looked at then. The clock, the terminal and the writing are the
// caller's to give, so that tests drive the line with a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "export/input/progress_meter.h"

namespace rpcsight {

// Where the line goes and what time it is.
struct progress_io {
  using clock = std::chrono::steady_clock;
  // Without a terminal there is never a line, and the other members are not
  // used.
  bool terminal = false;
  std::function<clock::time_point()> now;
  std::function<void(std::string_view)> write;
  // The terminal's width in columns, 0 where it is not known.
  std::function<unsigned()> columns;

  // The terminal on `fd`, if it is one: the program passes standard error.
  static progress_io for_fd(int fd);
};

class progress : public progress_meter {
 public:
  // The run's time starts here. `program_name` opens the line, as it opens
  // the program's messages.
  progress(std::string_view program_name, progress_io io);
  // Clears the line.
  ~progress() override;

  // Whether a line may ever be shown; when not, update() need not be called.
  bool enabled() const override { return io_.terminal; }

  // Draws the line for `figures` if the run has gone on for more than a
  // second and the line was not drawn in the last fifth of a second.
  void update(const progress_figures& figures) override;

  // Takes the line off the terminal, if it is shown: at the end of the
  // input, and before any message is written to standard error. A later
  // update() draws it again.
  void clear() override;

 private:
  std::string line_for(const progress_figures& figures, double seconds) const;

  std::string program_name_;
  progress_io io_;
  progress_io::clock::time_point start_{};
  progress_io::clock::time_point drawn_{};
  bool shown_ = false;
};

}  // namespace rpcsight
