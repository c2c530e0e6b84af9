"""The report's benchmark: the checks that its report stays the same however
the log reaches it, the threads it runs, and its time and memory against
`wc -l` on every log, also on one processor. bench/README.md tells the
method."""

import filecmp
import os
import shutil
import subprocess

from bench_lib import LOGS, fail, line, mb, measure, mib, peak_rss, ratio, threads, verdict

CPU_TARGET = "1.1"
RSS_TARGET_KIB = 4096
ROW = "%-10s %8s %8.3f %8.3f %6s %6s %-6s %8.3f %5s %6s %-6s %9s %8s %6s %-6s %s"
HEADER = ("%-10s %8s %8s %8s %6s %6s %-6s %8s %5s %6s %-6s %9s %8s %6s %-6s %s"
          % ("log", "MB", "tool-s", "wc-s", "ratio", "target", "", "cpu-s", "cpu/w",
             "target", "", "user-ms/MB", "RSS-MiB", "target", "", "ratio-of-fastest"))


def _report_into(argv, path, what, stdin=None):
    """Writes the report of argv, which `what` names, into path."""
    with open(path, "wb") as out:
        status = subprocess.run(argv, stdin=stdin, stdout=out).returncode
    if status != 0:
        fail(f"{what} exited with status {status}")


def check_reports(bench):
    """The piped report, and the report of each log under `ulimit -v 8000`,
    must equal the direct report byte for byte."""
    direct = {}
    for log in LOGS:
        path = bench.log(log.name)
        direct[log.name] = os.path.join(bench.out_dir, f"{log.name}.direct")
        _report_into([bench.report, "-v", path], direct[log.name], f"'{bench.report} -v {path}'")

    realistic = bench.log("realistic")
    piped_what = f"cat {realistic} | {bench.report} -v /dev/stdin"
    piped = os.path.join(bench.out_dir, "realistic.piped")
    cat = subprocess.Popen(["cat", realistic], stdout=subprocess.PIPE)
    _report_into([bench.report, "-v", "/dev/stdin"], piped, f"'{piped_what}'", stdin=cat.stdout)
    cat.stdout.close()
    if cat.wait() != 0:
        fail(f"'{piped_what}' exited with status {cat.returncode}")
    if not filecmp.cmp(direct["realistic"], piped, shallow=False):
        fail(f"the report of '{piped_what}' differs from that of "
             f"'{bench.report} -v {realistic}'")
    print("realistic  piped report identical to the direct one "
          f"({os.stat(direct['realistic']).st_size} bytes)")

    for log in LOGS:
        path = bench.log(log.name)
        limited = os.path.join(bench.out_dir, f"{log.name}.limited")
        _report_into(["bash", "-c", 'ulimit -v 8000 && exec "$0" -v "$1"', bench.report, path],
                     limited, f"'{bench.report} -v {path}' under 'ulimit -v 8000'")
        if not filecmp.cmp(direct[log.name], limited, shallow=False):
            fail(f"the report of '{bench.report} -v {path}' under 'ulimit -v 8000' differs "
                 "from the one without the limit")
        print("%-10s report under ulimit -v 8000 identical to the direct one" % log.name)


def count_threads(bench):
    realistic = bench.log("realistic")
    in_file = threads([bench.report, "-v", realistic])
    in_pipe = threads([bench.report, "-v", "/dev/stdin"], pipe_from=realistic)
    print(f"threads    {in_file} reading a file, {in_pipe} reading a pipe (target 1)")


def summary_row(name, log, size, tool, wc, kib=None):
    """One row of the table, with the verdicts against the log's targets.
    Without kib (the piped run) the CPU time is the tool's and cat's
    together, which no target is for, and a pipe has no time target: its
    report must be the same, and is."""
    r = ratio(tool.median, wc.median)
    c = ratio(tool.cpu, tool.median)
    if kib is None:
        size_text, r_target, r_verdict, c_target, c_verdict, per_mb = "", "-", "", "+cat", "", "-"
        rss = rss_target = rss_verdict = ""
    else:
        size_text = mb(size)
        r_target, r_verdict = f"<= {log.ratio_target}", verdict(r, log.ratio_target)
        c_target, c_verdict = f"<= {CPU_TARGET}", verdict(c, CPU_TARGET)
        per_mb = f"{tool.user * 1e9 / size:.3f}"
        rss, rss_target, rss_verdict = mib(kib), "<= 4", verdict(kib, RSS_TARGET_KIB)
    return ROW % (name, size_text, tool.median, wc.median, r, r_target, r_verdict, tool.cpu,
                  c, c_target, c_verdict, per_mb, rss, rss_target, rss_verdict,
                  ratio(tool.fastest, wc.fastest))


def time_report(bench):
    """rpcsight-report -v against wc -l on every log, and the piped form on
    the realistic log; the rows of the table."""
    rows = []
    for log in LOGS:
        path = bench.log(log.name)
        size = os.stat(path).st_size
        tool, wc = measure(bench.runs, [bench.report, "-v", path], ["wc", "-l", path])
        kib = peak_rss(bench.report, "-v", path)
        line(log.name, "rpcsight-report -v LOG", tool, f"peak RSS {mib(kib)} MiB")
        line(log.name, "wc -l LOG", wc)
        rows.append(summary_row(log.name, log, size, tool, wc, kib))
        if log.name == "realistic":
            (piped,) = measure(bench.runs, ["bash", "-c", 'cat "$1" | "$2" -v /dev/stdin', "bash",
                                            path, bench.report])
            line(log.name, "cat LOG | rpcsight-report -v /dev/stdin", piped,
                 f"{ratio(piped.median, tool.median)} x the direct run")
            rows.append(summary_row("  piped", log, size, piped, wc))
    return rows


def time_pinned(bench):
    """The same on one processor: nothing the tool does may lean on a
    second. None without taskset."""
    if shutil.which("taskset") is None:
        return None
    rows = []
    pin = ["taskset", "-c", "0"]
    for log in LOGS:
        path = bench.log(log.name)
        tool, wc = measure(bench.runs, [*pin, bench.report, "-v", path], [*pin, "wc", "-l", path])
        line(log.name, "taskset -c 0 rpcsight-report -v LOG", tool)
        line(log.name, "taskset -c 0 wc -l LOG", wc)
        rows.append(summary_row(log.name, log, os.stat(path).st_size, tool, wc,
                                peak_rss(*pin, bench.report, "-v", path)))
    return rows


def print_tables(rows, pinned):
    print()
    print(HEADER)
    for row in rows:
        print(row)
    print()
    if pinned is None:
        print("On processor 0 alone: skipped, taskset is missing")
        return
    print("On processor 0 alone (taskset -c 0):")
    print(HEADER)
    for row in pinned:
        print(row)
