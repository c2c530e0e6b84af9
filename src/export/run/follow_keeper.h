// What a following run writes at each catch-up, when its document is one
// whole text (prom): the metrics file, replaced, and with --state the state
// beside it, replaced the same way; and how the run goes on from a state
// when it begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/input/follow.h"
#include "export/model/model.h"
#include "export/run/output_file.h"
#include "export/run/run_steps.h"
#include "stats/log_stats.h"

namespace rpcsight {

class follow_keeper {
 public:
  // `is_input` tells the files the follower reads, which neither file may
  // replace.
  follow_keeper(const run_context& run, output_file::input_check is_input);

  // Reads the state of --state and, where it matches the logs, makes the
  // follower, the store and the model go on from it; a state that does not
  // match is told of and left for the next one written. 0, or the exit
  // status after the message.
  int begin(followed_log& source, log_stats& stats, export_model& model);

  // At a catch-up, `consumed` bytes of the stream handed out and
  // `at_place` whether a state can go on from where the reading stands:
  // replaces the state when it changed, then the metrics with
  // `text` when they changed. Empty when all went well; otherwise the
  // message.
  std::string publish(const followed_log& source, std::uint64_t consumed, bool at_place,
                      const log_stats& stats, const export_model& model, std::string_view text);

 private:
  void tell(const std::string& line) const;

  const run_context& run_;
  const output_file::input_check is_input_;
  bool keeping_ = false;
  // The state's body at the last place the reading can go on from.
  std::string body_;
  std::string state_written_;
  // Bytes of the followed log that a run going on from a state reads
  // before it writes anything: as far as the metrics had come.
  std::uint64_t floor_ = 0;
  std::string written_;
  bool replaced_ = false;
};

}  // namespace rpcsight
