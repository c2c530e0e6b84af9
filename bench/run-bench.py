#!/usr/bin/env python3
"""The speed and memory benchmark of both programs, which `make bench` runs:
bench/run-bench.py BUILD_DIR [RUNS]. bench/README.md tells what it
measures, how, and how to read it."""

import sys

# The benchmark leaves nothing in the source tree: its modules, imported
# below, are not compiled into bench/__pycache__.
sys.dont_write_bytecode = True

import os
import tempfile

import export_bench
import report_bench
from bench_lib import LOGS, PROG, Bench, generate


def parse_arguments(argv):
    if len(argv) not in (2, 3):
        print(f"usage: {PROG} BUILD_DIR [RUNS]", file=sys.stderr)
        sys.exit(2)
    runs = argv[2] if len(argv) == 3 else "5"
    if not runs.isascii() or not runs.isdigit() or int(runs) < 5:
        print(f'{PROG}: RUNS must be a whole number of at least 5, not "{runs}"',
              file=sys.stderr)
        sys.exit(2)
    return argv[1], int(runs)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for entry in cpuinfo:
                if entry.startswith("model name"):
                    return entry.rstrip("\n").rsplit(": ", 1)[-1]
    except OSError:
        pass
    return "unknown CPU"


def main(argv):
    build_dir, runs = parse_arguments(argv)
    sys.stdout.reconfigure(line_buffering=True)
    with tempfile.TemporaryDirectory() as out_dir:
        bench = Bench(build_dir, runs, out_dir)
        for binary in (bench.report, bench.export, bench.make_log):
            if not os.access(binary, os.X_OK):
                print(f"{PROG}: {binary} is not built; run 'make' first", file=sys.stderr)
                sys.exit(1)
        print(f"rpcsight-report benchmark: {os.uname().machine}, "
              f"{len(os.sched_getaffinity(0))} CPUs, {cpu_model()}; "
              f"median of {runs} runs after one warm-up")
        for log in LOGS:
            generate(bench, log)

        report_bench.check_reports(bench)
        report_bench.count_threads(bench)
        rows = report_bench.time_report(bench)
        pinned = report_bench.time_pinned(bench)
        export_lines = export_bench.run(bench)

        report_bench.print_tables(rows, pinned)
        export_bench.print_lines(export_lines)


if __name__ == "__main__":
    main(sys.argv)
