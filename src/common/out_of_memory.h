// What a run does when memory runs out: it writes "NAME: out of memory" on
// standard error and exits with status 1 at once. No report is half
// written and nothing aborts, however far the run has got.
#pragma once

namespace rpcsight {

// From now on, an allocation that fails ends the run so; `program_name`
// must live as long as the run.
void end_run_when_memory_runs_out(const char* program_name);

// A file the run has made and that must not outlive a run ended so: it is
// removed first. `path` must stay valid until it is replaced by another, or
// by null for none.
void remove_if_memory_runs_out(const char* path);

}  // namespace rpcsight
