"""The export's benchmark: its time against the report's, its time on a
gzip log against the fastest gzip decoder alone, the peak memory of every
format, the size of a page, and the memory of a run that follows a growing
log. bench/README.md tells the method."""

import filecmp
import os
import shutil
import subprocess
import time

from bench_lib import fail, line, mb, measure, mib, peak_rss, ratio, verdict, vm_hwm

RSS_TARGET_KIB = 16384
PAGE_TARGET_BYTES = 999999
# The forms timed against the report without -v, whose figures they share,
# with the most each may take, in times the report.
TIMED_FORMS = (("csv --bucket 1h", "1.1"), ("json", "1.05"))
# The forms timed on the realistic log compressed with gzip -6, against
# igzip -dc alone, and the most each may take, in times igzip.
GZIP_FORMS = (("json", "1.3"), ("csv --bucket 1h", "1.3"))
# The forms whose memory is measured, with the buckets that cost the most: a
# bucket per entry on disk for the rows, the page's own points.
MEMORY_FORMS = ("json --bucket entry", "jsonl --bucket entry", "csv --bucket entry",
                "prom --files", "html", "html --bucket entry")
MEMORY_LOGS = ("realistic", "many-files")
# The realistic log reaches the followed log in this many appends.
FOLLOW_PIECES = 50


def _memory_line(name, what, kib):
    return "%-10s %-46s %6s MiB                  target <= 16  %s" % (
        name, what, mib(kib), verdict(kib, RSS_TARGET_KIB))


def time_against_report(bench):
    """The export against the report without -v on the realistic log."""
    realistic = bench.log("realistic")
    lines = []
    for words, target in TIMED_FORMS:
        export, report = measure(bench.runs, [bench.export, "--format", *words.split(), realistic],
                                 [bench.report, realistic])
        line("realistic", f"rpcsight-export --format {words}", export)
        line("realistic", "rpcsight-report", report)
        export_ratio = ratio(export.median, report.median)
        lines.append("%-10s %-46s %6s x rpcsight-report      target <= %-4s %s" % (
            "realistic", f"{words}: {export.median:.3f} s", export_ratio, target,
            verdict(export_ratio, target)))
    return lines


def gzip_log(bench):
    """The realistic log compressed with gzip -6 beside it, made once and
    reused while it is newer than the log."""
    plain = bench.log("realistic")
    path = f"{plain}.gz"
    if os.path.isfile(path) and os.stat(path).st_mtime_ns >= os.stat(plain).st_mtime_ns:
        print("%-10s reusing %s (gzip -6, %s MB)" % ("realistic", path, mb(os.stat(path).st_size)))
        return path
    start = time.time()
    with open(f"{path}.tmp", "wb") as out:
        if subprocess.run(["gzip", "-6", "-c", plain], stdout=out).returncode:
            fail(f"gzip -6 -c {plain} failed")
    os.replace(f"{path}.tmp", path)
    print("%-10s generated %s (gzip -6, %s MB) in %.2f s"
          % ("realistic", path, mb(os.stat(path).st_size), time.time() - start))
    return path


def _output_of(argv, path):
    with open(path, "wb") as out:
        status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out).returncode
    if status != 0:
        fail(f"'{' '.join(argv)}' exited with status {status}")


def time_on_gzip(bench):
    """The export on the gzip log against igzip -dc alone, by turns; each
    form's output must be the one of the plain log."""
    if shutil.which("igzip") is None:
        return ["%-10s %-46s skipped, igzip is missing" % ("realistic", "gzip -6 log:")]
    path = gzip_log(bench)
    forms = [[bench.export, "--format", *words.split()] for words, _ in GZIP_FORMS]
    for argv in forms:
        from_gzip = os.path.join(bench.out_dir, "from-gzip")
        from_plain = os.path.join(bench.out_dir, "from-plain")
        _output_of([*argv, path], from_gzip)
        _output_of([*argv, bench.log("realistic")], from_plain)
        if not filecmp.cmp(from_gzip, from_plain, shallow=False):
            fail(f"'{' '.join(argv)}' gives another output for {path} than for the plain log")
    igzip, *timings = measure(bench.runs, ["igzip", "-dc", path], *[[*argv, path] for argv in forms])
    line("realistic", "igzip -dc LOG.gz", igzip)
    lines = []
    for (words, target), timing in zip(GZIP_FORMS, timings):
        line("realistic", f"rpcsight-export --format {words} LOG.gz", timing)
        gzip_ratio = ratio(timing.median, igzip.median)
        lines.append("%-10s %-46s %6s x igzip -dc            target <= %-4s %s" % (
            "realistic", f"{words}, gzip -6: {timing.median:.3f} s", gzip_ratio, target,
            verdict(gzip_ratio, target)))
    return lines


def memory_of_formats(bench):
    return [_memory_line(name, f"peak RSS, {words}:",
                         peak_rss(bench.export, "--format", *words.split(), bench.log(name)))
            for name in MEMORY_LOGS for words in MEMORY_FORMS]


def page_size(bench):
    page = os.path.join(bench.out_dir, "realistic.html")
    argv = [bench.export, "--format", "html", "--bucket", "1h", "--output", page,
            bench.log("realistic")]
    status = subprocess.run(argv, stdin=subprocess.DEVNULL).returncode
    if status != 0:
        fail(f"'{' '.join(argv)}' exited with status {status}")
    size = os.stat(page).st_size
    return "%-10s %-46s %6s MB                   target < 1    %s" % (
        "realistic", "page, --format html --bucket 1h:", mb(size),
        verdict(size, PAGE_TARGET_BYTES))


def _count_entries(path):
    done = subprocess.run(["grep", "-c", "-x", "# end", path], stdout=subprocess.PIPE, text=True)
    return int(done.stdout)


def _holds(metrics, expected):
    try:
        with open(metrics) as text:
            return expected in text.read().splitlines()
    except OSError:
        return False


def memory_of_follow(bench):
    """The realistic log's entries appended to a followed log in pieces, as
    a monitor would write them, and the export's peak memory once its
    metrics hold all of them."""
    realistic = bench.log("realistic")
    follow_dir = os.path.join(bench.out_dir, "follow")
    os.mkdir(follow_dir)
    followed = os.path.join(follow_dir, "followed.log")
    metrics = os.path.join(follow_dir, "metrics.prom")
    open(followed, "wb").close()
    follower = subprocess.Popen([bench.export, "--follow", "--format", "prom", "--output",
                                 metrics, followed], stdin=subprocess.DEVNULL)
    try:
        piece = (os.stat(realistic).st_size + FOLLOW_PIECES - 1) // FOLLOW_PIECES
        with open(realistic, "rb") as source:
            for _ in range(FOLLOW_PIECES):
                with open(followed, "ab") as out:
                    out.write(source.read(piece))
        entries = _count_entries(realistic)
        expected = f"rpcsight_log_entries_total {entries}"
        for _ in range(1200):
            if _holds(metrics, expected):
                break
            time.sleep(0.1)
        kib = vm_hwm(follower.pid)
    finally:
        follower.terminate()
        follower.wait()
    if not _holds(metrics, expected):
        fail(f"the followed log's metrics never held its {entries} entries")
    return _memory_line("realistic", f"peak RSS, --follow through {entries} entries:", kib)


def run(bench):
    """Every measurement of the export; the lines of its block."""
    lines = time_against_report(bench)
    lines += time_on_gzip(bench)
    lines += memory_of_formats(bench)
    lines.append(page_size(bench))
    lines.append(memory_of_follow(bench))
    return lines


def print_lines(lines):
    print()
    print("rpcsight-export:")
    for entry in lines:
        print(entry)
