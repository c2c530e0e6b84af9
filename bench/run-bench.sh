#!/usr/bin/env bash
# Speed and memory benchmark: bench/run-bench.sh BUILD_DIR [RUNS]
#
# Generates three logs with make-log into BUILD_DIR once (they are reused
# while their stamp matches and make-log has not been rebuilt since):
#   realistic   make-log 100000 8 20             (about 415 MB)
#   wide        make-log 1000 24 1000            (about 115 MB)
#   four-digit  make-log --load 20 50000 8 20    (about 240 MB), whose
#               per-procedure lists mostly hold values of four digits and
#               run past 64 bytes
# For each it prints the median wall time over RUNS runs (default 5, after
# one warm-up run) of `rpcsight-report -v LOG` and of `wc -l LOG`, run by
# turns so that both meet the same load, their ratio, the tool's CPU time
# (user and system) against its wall time, its user time per MB of log,
# which moves least with the machine's load, and its peak resident memory;
# the fastest run of each and their ratio are shown too, since on a shared
# machine the median carries the neighbours' load. The same ratios are
# then measured with both programs held to one processor by `taskset -c 0`,
# where taskset exists. For the realistic log also the piped form
# `cat LOG | rpcsight-report -v /dev/stdin` is timed. The number of threads
# the tool runs is counted with strace, for a file and for a pipe
# ("unknown" without strace). Last, rpcsight-export: the time of --format
# csv --bucket 1h and of json on the realistic log against the report's
# without -v (targets 1.1 and 1.05), the peak memory of every format on the
# realistic and the wide log (target 16 MiB), the size of the realistic
# log's page with 1h buckets (target under 1 MB), and the peak memory of
# --follow once the realistic log's entries have been appended to a
# followed log in 50 pieces (target 16 MiB).
#
# Checks that fail the run: the piped report must be byte-identical to the
# direct one, and so must the full report of each log read under
# `ulimit -v 8000`. The targets are printed next to the figures for
# information: 1.6, 1.8 and 2.0 times `wc -l` for the realistic, wide and
# four-digit logs, CPU time at most 1.1 times the wall time, at most 4 MiB
# of peak memory.
set -euo pipefail

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
build_dir=$1
runs=${2:-5}
case "$runs" in
  '' | *[!0-9]* | 0 | 1 | 2 | 3 | 4)
    echo "$0: RUNS must be a whole number of at least 5, not \"$runs\"" >&2
    exit 2
    ;;
esac

tool="$build_dir/rpcsight-report"
export_tool="$build_dir/rpcsight-export"
make_log="$build_dir/make-log"
for binary in "$tool" "$export_tool" "$make_log"; do
  if [ ! -x "$binary" ]; then
    echo "$0: $binary is not built; run 'make' first" >&2
    exit 1
  fi
done
if ! command -v python3 >/dev/null; then
  echo "$0: python3 is needed for the timing" >&2
  exit 1
fi

# measure RUNS COMMAND... [-- COMMAND...]: one warm-up run, then RUNS timed
# runs with standard input from and standard output to /dev/null; prints,
# for each command, a line of the median and the shortest wall time, the
# median CPU time (user and system, of the command and the processes it
# waited for) and the median user time, in seconds. Two commands run by turns, one run of each in
# every round, so that the load of the machine's neighbours, which drifts
# over seconds, weighs on both alike and their ratio holds. Any exit status
# but 0 fails.
measure() {
  python3 - "$@" <<'PY'
import os, signal, statistics, sys, time

runs, args = int(sys.argv[1]), sys.argv[2:]
commands = [[]]
for arg in args:
    if arg == "--":
        commands.append([])
    else:
        commands[-1].append(arg)
actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
           (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
times = [[] for _ in commands]
cpu_times = [[] for _ in commands]
user_times = [[] for _ in commands]
pid = 0
argv = commands[0]

# A run that hangs fails the benchmark instead of holding it up for ever.
def too_long(signum, frame):
    os.kill(pid, signal.SIGKILL)
    sys.exit(f"{' '.join(argv)}: still running after {LIMIT} s")

LIMIT = 120
signal.signal(signal.SIGALRM, too_long)
for i in range(runs + 1):
    for k, argv in enumerate(commands):
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        signal.alarm(LIMIT)
        _, status, usage = os.wait4(pid, 0)
        signal.alarm(0)
        elapsed = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"{' '.join(argv)}: exit status {code}")
        if i > 0:
            times[k].append(elapsed)
            cpu_times[k].append(usage.ru_utime + usage.ru_stime)
            user_times[k].append(usage.ru_utime)
for k in range(len(commands)):
    print(f"{statistics.median(times[k]):.3f} {min(times[k]):.3f} "
          f"{statistics.median(cpu_times[k]):.3f} {statistics.median(user_times[k]):.4f}")
PY
}

# first_line TEXT, second_line TEXT: the measurements of the first and the
# second command.
first_line() { sed -n 1p <<<"$1"; }
second_line() { sed -n 2p <<<"$1"; }

# peak_rss COMMAND...: the peak resident memory of one run, in KiB. GNU time
# reports it exactly. Without it, VmHWM is sampled every millisecond while
# the command runs, which could only miss a peak in its very last moment.
# (The rusage of a child spawned by python3 is of no use here: it counts the
# memory of the python3 process the child was started from.)
peak_rss() {
  if [ -x /usr/bin/time ]; then
    local out status=0
    out=$(mktemp)
    /usr/bin/time -f %M -o "$out" "$@" </dev/null >/dev/null || status=$?
    if [ "$status" -ne 0 ]; then
      rm -f "$out"
      echo "$0: $*: exit status $status" >&2
      return 1
    fi
    tail -n 1 "$out"
    rm -f "$out"
    return
  fi
  python3 - "$@" <<'PY'
import os, sys, time

argv = sys.argv[1:]
actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
           (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
# posix_spawn returns once the child runs the new program, so every sample
# is of the command itself.
pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
peak = 0
while True:
    try:
        with open(f"/proc/{pid}/status") as status_file:
            for line in status_file:
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
    except OSError:
        pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    time.sleep(0.001)
code = os.waitstatus_to_exitcode(status)
if code != 0:
    sys.exit(f"{' '.join(argv)}: exit status {code}")
print(peak)
PY
}

# Small arithmetic for the report lines.
calc() { python3 -c "print($1)"; }
mb() { calc "f'{$1 / 1e6:.1f}'"; }
mib() { calc "f'{$1 / 1024:.1f}'"; }
ratio() { calc "f'{$1 / $2:.2f}'"; }
# verdict VALUE LIMIT: "ok" or "MISSED".
verdict() { calc "'ok' if $1 <= $2 else 'MISSED'"; }

# generate NAME ENTRIES NFS FILES: BUILD_DIR/bench-NAME.log, unless the one
# there was written by the same make-log with the same arguments and seed
# and still has the size it was written with.
generate() {
  local name=$1
  shift
  local log="$build_dir/bench-$name.log" stamp="$build_dir/bench-$name.stamp"
  local seed=1 size start end
  if [ -f "$log" ] && [ -f "$stamp" ] && [ ! "$make_log" -nt "$log" ]; then
    size=$(stat -c %s "$log")
    if [ "$(cat "$stamp")" = "make-log $* $seed size $size" ]; then
      printf '%-10s reusing %s (make-log %s %s, %s MB)\n' "$name" "$log" "$*" "$seed" "$(mb "$size")"
      return
    fi
  fi
  rm -f "$log" "$stamp"
  start=$(date +%s.%N)
  "$make_log" "$@" "$seed" >"$log.tmp"
  end=$(date +%s.%N)
  mv "$log.tmp" "$log"
  size=$(stat -c %s "$log")
  echo "make-log $* $seed size $size" >"$stamp"
  printf '%-10s generated %s (make-log %s %s, %s MB) in %s s\n' "$name" "$log" "$*" "$seed" \
    "$(mb "$size")" "$(calc "f'{$end - $start:.2f}'")"
}

# line NAME WHAT "MEDIAN MIN CPU" [NOTE]: one measurement line.
line() {
  local times=($3)
  printf '%-10s %-40s %7.3f s (fastest %.3f s), CPU %.3f s' "$1" "$2" "${times[0]}" "${times[1]}" \
    "${times[2]}"
  if [ -n "${4:-}" ]; then printf '  %s' "$4"; fi
  echo
}
median() { local times=($1); echo "${times[0]}"; }
fastest() { local times=($1); echo "${times[1]}"; }
cpu() { local times=($1); echo "${times[2]}"; }
user() { local times=($1); echo "${times[3]}"; }

# threads WHAT COMMAND...: the number of threads COMMAND runs, one more
# than the threads and processes it starts, which strace counts; "unknown"
# without strace. COMMAND's standard input is that of the caller.
threads() {
  if ! command -v strace >/dev/null; then
    echo unknown
    return
  fi
  local trace status=0
  trace=$(mktemp)
  strace -f -qq -e trace=clone,clone3 -o "$trace" "$@" >/dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    rm -f "$trace"
    echo "$0: $*: exit status $status under strace" >&2
    return 1
  fi
  echo $((1 + $(grep -c -E '(^|[[:space:]])clone3?\(' "$trace" || true)))
  rm -f "$trace"
}

echo "rpcsight-report benchmark: $(uname -m), $(nproc) CPUs," \
  "$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || echo 'unknown CPU');" \
  "median of $runs runs after one warm-up"

generate realistic 100000 8 20
generate wide 1000 24 1000
generate four-digit --load 20 50000 8 20
logs=(realistic wide four-digit)

out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT

# report NAME: the tool's full report of a log, which every check compares
# with.
report() {
  local log="$build_dir/bench-$1.log" status=0
  "$tool" -v "$log" >"$out_dir/$1.direct" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$0: FAILED: '$tool -v $log' exited with status $status" >&2
    exit 1
  fi
}
for name in "${logs[@]}"; do
  report "$name"
done

# The piped report must equal the direct one, byte for byte.
realistic="$build_dir/bench-realistic.log"
status=0
# shellcheck disable=SC2002 # the pipe is the point
cat "$realistic" | "$tool" -v /dev/stdin >"$out_dir/realistic.piped" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: FAILED: 'cat $realistic | $tool -v /dev/stdin' exited with status $status" >&2
  exit 1
fi
if ! cmp "$out_dir/realistic.direct" "$out_dir/realistic.piped"; then
  echo "$0: FAILED: the report of 'cat $realistic | $tool -v /dev/stdin' differs" \
    "from that of '$tool -v $realistic'" >&2
  exit 1
fi
echo "realistic  piped report identical to the direct one" \
  "($(stat -c %s "$out_dir/realistic.direct") bytes)"

# With 8000 KiB of address space the tool must still give the full report.
for name in "${logs[@]}"; do
  log="$build_dir/bench-$name.log"
  status=0
  # shellcheck disable=SC2016 # expanded by the inner shell
  bash -c 'ulimit -v 8000 && exec "$0" -v "$1"' "$tool" "$log" >"$out_dir/$name.limited" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "$0: FAILED: '$tool -v $log' under 'ulimit -v 8000' exited with status $status" >&2
    exit 1
  fi
  if ! cmp "$out_dir/$name.direct" "$out_dir/$name.limited"; then
    echo "$0: FAILED: the report of '$tool -v $log' under 'ulimit -v 8000' differs" \
      "from the one without the limit" >&2
    exit 1
  fi
  printf '%-10s report under ulimit -v 8000 identical to the direct one\n' "$name"
done

file_threads=$(threads "$tool" -v "$realistic" </dev/null)
# shellcheck disable=SC2002 # the pipe is the point
pipe_threads=$(cat "$realistic" | threads "$tool" -v /dev/stdin)
echo "threads    $file_threads reading a file, $pipe_threads reading a pipe (target 1)"

# ratio_target NAME: the most the tool may take, in times `wc -l`, on a log.
ratio_target() {
  case "$1" in
    realistic) echo 1.6 ;;
    wide) echo 1.8 ;;
    *) echo 2.0 ;;
  esac
}

# summary_line NAME TARGET_LOG BYTES TOOL_TIMES WC_TIMES [KIB]: one line of
# the table, with the verdicts against TARGET_LOG's targets. Without KIB
# (the piped run) the CPU time is the tool's and cat's together, which no
# target is for.
cpu_target=1.1
summary_line() {
  local r c rss="" rss_target="" rss_verdict="" c_target="<= $cpu_target" c_verdict size per_mb
  r=$(ratio "$(median "$4")" "$(median "$5")")
  c=$(ratio "$(cpu "$4")" "$(median "$4")")
  c_verdict=$(verdict "$c" "$cpu_target")
  local ratio_limit r_target r_verdict
  ratio_limit=$(ratio_target "$2")
  r_target="<= $ratio_limit"
  r_verdict=$(verdict "$r" "$ratio_limit")
  size=$(mb "$3")
  per_mb=$(calc "f'{$(user "$4") * 1e9 / $3:.3f}'")
  if [ -z "${6:-}" ]; then
    # A pipe has no time target: its report must be the same, and is.
    c_target="+cat"
    c_verdict=""
    r_target="-"
    r_verdict=""
    size=""
    per_mb="-"
  else
    rss=$(mib "$6")
    rss_target="<= 4"
    rss_verdict=$(verdict "$6" 4096)
  fi
  printf '%-10s %8s %8.3f %8.3f %6s %6s %-6s %8.3f %5s %6s %-6s %9s %8s %6s %-6s %s' "$1" \
    "$size" "$(median "$4")" "$(median "$5")" "$r" "$r_target" "$r_verdict" \
    "$(cpu "$4")" "$c" "$c_target" "$c_verdict" "$per_mb" \
    "$rss" "$rss_target" "$rss_verdict" "$(ratio "$(fastest "$4")" "$(fastest "$5")")"
}

header=$(printf '%-10s %8s %8s %8s %6s %6s %-6s %8s %5s %6s %-6s %9s %8s %6s %-6s %s' \
  log MB tool-s wc-s ratio target "" cpu-s cpu/w target "" user-ms/MB RSS-MiB target "" \
  "ratio-of-fastest")
summary=()
for name in "${logs[@]}"; do
  log="$build_dir/bench-$name.log"
  bytes=$(stat -c %s "$log")
  both=$(measure "$runs" "$tool" -v "$log" -- wc -l "$log")
  tool_times=$(first_line "$both")
  wc_times=$(second_line "$both")
  tool_kib=$(peak_rss "$tool" -v "$log")
  line "$name" "rpcsight-report -v LOG" "$tool_times" "peak RSS $(mib "$tool_kib") MiB"
  line "$name" "wc -l LOG" "$wc_times"
  summary+=("$(summary_line "$name" "$name" "$bytes" "$tool_times" "$wc_times" "$tool_kib")")
  if [ "$name" = realistic ]; then
    # The CPU time of the piped run counts cat's too.
    # shellcheck disable=SC2016 # expanded by the inner shell
    pipe_times=$(measure "$runs" bash -c 'cat "$1" | "$2" -v /dev/stdin' bash "$log" "$tool")
    line "$name" "cat LOG | rpcsight-report -v /dev/stdin" "$pipe_times" \
      "$(ratio "$(median "$pipe_times")" "$(median "$tool_times")") x the direct run"
    summary+=("$(summary_line "  piped" "$name" "$bytes" "$pipe_times" "$wc_times")")
  fi
done

# The same on one processor: nothing the tool does may lean on a second.
pinned=()
if command -v taskset >/dev/null; then
  for name in "${logs[@]}"; do
    log="$build_dir/bench-$name.log"
    both=$(measure "$runs" taskset -c 0 "$tool" -v "$log" -- taskset -c 0 wc -l "$log")
    tool_times=$(first_line "$both")
    wc_times=$(second_line "$both")
    line "$name" "taskset -c 0 rpcsight-report -v LOG" "$tool_times"
    line "$name" "taskset -c 0 wc -l LOG" "$wc_times"
    pinned+=("$(summary_line "$name" "$name" "$(stat -c %s "$log")" "$tool_times" "$wc_times" \
      "$(peak_rss taskset -c 0 "$tool" -v "$log")")")
  done
fi

# The export against the report without -v on the realistic log: CSV in
# hourly buckets and JSON, whose figures are the report's own.
export_lines=()
for form in "csv --bucket 1h:1.1" "json:1.05"; do
  words=${form%:*}
  target=${form##*:}
  # shellcheck disable=SC2086
  both=$(measure "$runs" "$export_tool" --format $words "$realistic" -- "$tool" "$realistic")
  export_times=$(first_line "$both")
  report_times=$(second_line "$both")
  line realistic "rpcsight-export --format $words" "$export_times"
  line realistic "rpcsight-report" "$report_times"
  export_ratio=$(ratio "$(median "$export_times")" "$(median "$report_times")")
  export_lines+=("$(printf '%-10s %-46s %6s x rpcsight-report      target <= %-4s %s' realistic \
    "$words: $(median "$export_times") s" "$export_ratio" "$target" \
    "$(verdict "$export_ratio" "$target")")")
done

# Peak memory of every format on both logs, with the buckets that cost the
# most: a bucket per entry on disk for the rows, the page's own points.
for name in realistic wide; do
  log="$build_dir/bench-$name.log"
  for words in "json --bucket entry" "jsonl --bucket entry" "csv --bucket entry" \
    "prom --files" "html" "html --bucket entry"; do
    # shellcheck disable=SC2086
    kib=$(peak_rss "$export_tool" --format $words "$log")
    export_lines+=("$(printf '%-10s %-46s %6s MiB                  target <= 16  %s' "$name" \
      "peak RSS, $words:" "$(mib "$kib")" "$(verdict "$kib" 16384)")")
  done
done
"$export_tool" --format html --bucket 1h --output "$out_dir/realistic.html" "$realistic"
page=$(stat -c %s "$out_dir/realistic.html")
export_lines+=("$(printf '%-10s %-46s %6s MB                   target < 1    %s' realistic \
  "page, --format html --bucket 1h:" "$(mb "$page")" "$(verdict "$page" 999999)")")

# --follow: the realistic log's 100,000 entries appended to a followed log
# in 50 pieces, as a monitor would write them, and the export's peak memory
# once its metrics hold all of them.
follow_dir="$out_dir/follow"
mkdir "$follow_dir"
: >"$follow_dir/followed.log"
"$export_tool" --follow --format prom --output "$follow_dir/metrics.prom" \
  "$follow_dir/followed.log" &
follower=$!
size=$(stat -c %s "$realistic")
piece=$(((size + 49) / 50))
for ((i = 0; i < 50; i++)); do
  dd if="$realistic" bs="$piece" skip="$i" count=1 status=none >>"$follow_dir/followed.log"
done
entries=$(grep -c '^# end$' "$realistic")
for ((tries = 0; tries < 1200; tries++)); do
  grep -qx "rpcsight_log_entries_total $entries" "$follow_dir/metrics.prom" 2>/dev/null && break
  sleep 0.1
done
follow_kib=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$follower/status" 2>/dev/null || echo 0)
kill "$follower" 2>/dev/null || true
wait "$follower" 2>/dev/null || true
if ! grep -qx "rpcsight_log_entries_total $entries" "$follow_dir/metrics.prom" 2>/dev/null; then
  echo "$0: FAILED: the followed log's metrics never held its $entries entries" >&2
  exit 1
fi
export_lines+=("$(printf '%-10s %-46s %6s MiB                  target <= 16  %s' realistic \
  "peak RSS, --follow through $entries entries:" "$(mib "$follow_kib")" \
  "$(verdict "$follow_kib" 16384)")")

echo
echo "${header% }"
for entry in "${summary[@]}"; do
  echo "${entry% }"
done
echo
if [ "${#pinned[@]}" -gt 0 ]; then
  echo "On processor 0 alone (taskset -c 0):"
  echo "${header% }"
  for entry in "${pinned[@]}"; do
    echo "${entry% }"
  done
else
  echo "On processor 0 alone: skipped, taskset is missing"
fi
echo
echo "rpcsight-export:"
for entry in "${export_lines[@]}"; do
  echo "$entry"
done
