"""What the report's and the export's benchmarks share: the logs they read,
the timing, peak memory and threads of a command, and the figures' forms.
bench/README.md tells what is measured and how."""

import dataclasses
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PROG = sys.argv[0]


@dataclasses.dataclass(frozen=True)
class BenchLog:
    """A log that make-log writes, named for its shape."""

    name: str
    make_log_args: tuple
    # The most rpcsight-report -v may take, in times `wc -l`.
    ratio_target: str


LOGS = (
    BenchLog("realistic", ("100000", "8", "20"), "1.6"),
    BenchLog("many-files", ("1000", "24", "1000"), "1.8"),
    BenchLog("four-digit", ("--load", "20", "50000", "8", "20"), "2.0"),
)
SEED = "1"


@dataclasses.dataclass
class Bench:
    """The programs under test, where their logs are, how many timed runs a
    command has, and the folder that the outputs compared go to."""

    build_dir: str
    runs: int
    out_dir: str

    @property
    def report(self):
        return os.path.join(self.build_dir, "rpcsight-report")

    @property
    def export(self):
        return os.path.join(self.build_dir, "rpcsight-export")

    @property
    def make_log(self):
        return os.path.join(self.build_dir, "make-log")

    def log(self, name):
        return os.path.join(self.build_dir, f"bench-{name}.log")


@dataclasses.dataclass(frozen=True)
class Timing:
    """The median and the shortest wall time, the median CPU time (user and
    system, of the command and the processes it waited for) and the median
    user time of a command's runs, in seconds, as they are printed: the
    figures worked out from them use the same digits."""

    median: float
    fastest: float
    cpu: float
    user: float


def fail(message):
    """Ends the run: a check failed, or a command did."""
    print(f"{PROG}: FAILED: {message}", file=sys.stderr, flush=True)
    sys.exit(1)


def mb(size):
    return f"{size / 1e6:.1f}"


def mib(kib):
    return f"{kib / 1024:.1f}"


def ratio(a, b):
    return f"{a / b:.2f}"


def verdict(value, limit):
    return "ok" if float(value) <= float(limit) else "MISSED"


def line(name, what, timing, note=""):
    """One measurement line: the median, the fastest run and the CPU time."""
    text = "%-10s %-40s %7.3f s (fastest %.3f s), CPU %.3f s" % (
        name, what, timing.median, timing.fastest, timing.cpu)
    print(f"{text}  {note}" if note else text)


def _rounded(values, digits):
    return float(f"{statistics.median(values):.{digits}f}")


# A run that hangs fails the benchmark instead of holding it up for ever.
RUN_LIMIT = 120
_DEV_NULL_ACTIONS = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                     (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]


def _run_once(argv):
    """Runs argv once with standard input from and standard output to
    /dev/null; its wall time and rusage."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=_DEV_NULL_ACTIONS)

    def too_long(signum, frame):
        os.kill(pid, signal.SIGKILL)
        fail(f"{' '.join(argv)}: still running after {RUN_LIMIT} s")

    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(RUN_LIMIT)
    _, status, usage = os.wait4(pid, 0)
    signal.alarm(0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        fail(f"{' '.join(argv)}: exit status {code}")
    return elapsed, usage


def measure(runs, *commands):
    """One warm-up run, then `runs` timed runs of each command; a Timing for
    each. Commands run by turns, one run of each in every round, so that the
    load of the machine's neighbours, which drifts over seconds, weighs on
    all alike and their ratio holds."""
    walls = [[] for _ in commands]
    cpus = [[] for _ in commands]
    users = [[] for _ in commands]
    for i in range(runs + 1):
        for k, argv in enumerate(commands):
            elapsed, usage = _run_once(argv)
            if i > 0:
                walls[k].append(elapsed)
                cpus[k].append(usage.ru_utime + usage.ru_stime)
                users[k].append(usage.ru_utime)
    return [Timing(_rounded(walls[k], 3), float(f"{min(walls[k]):.3f}"),
                   _rounded(cpus[k], 3), _rounded(users[k], 4))
            for k in range(len(commands))]


def peak_rss(*argv):
    """The peak resident memory of one run of argv, in KiB. GNU time reports
    it exactly. Without it, VmHWM is sampled every millisecond while the
    command runs, which could only miss a peak in its very last moment. (The
    rusage of a child of this process is of no use here: it counts the
    memory of this process, which the child was started from.)"""
    if os.access("/usr/bin/time", os.X_OK):
        with tempfile.NamedTemporaryFile("r") as out:
            done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *argv],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            if done.returncode != 0:
                fail(f"{' '.join(argv)}: exit status {done.returncode}")
            return int(out.read().splitlines()[-1])
    # posix_spawn returns once the child runs the new program, so every
    # sample is of the command itself.
    pid = os.posix_spawnp(argv[0], list(argv), os.environ, file_actions=_DEV_NULL_ACTIONS)
    peak = 0
    while True:
        peak = max(peak, vm_hwm(pid))
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.001)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        fail(f"{' '.join(argv)}: exit status {code}")
    return peak


def vm_hwm(pid):
    """The peak resident memory of a running process, in KiB; 0 once it is
    gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for entry in status:
                if entry.startswith("VmHWM:"):
                    return int(entry.split()[1])
    except OSError:
        pass
    return 0


_CLONE = re.compile(r"(^|\s)clone3?\(")


def threads(argv, pipe_from=None):
    """The number of threads argv runs, one more than the threads and
    processes it starts, which strace counts; "unknown" without strace. Its
    standard input is /dev/null, or the bytes of the file pipe_from through
    a pipe."""
    if shutil.which("strace") is None:
        return "unknown"
    with tempfile.NamedTemporaryFile("r") as trace:
        command = ["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace.name, *argv]
        cat = None
        if pipe_from is None:
            stdin = subprocess.DEVNULL
        else:
            cat = subprocess.Popen(["cat", pipe_from], stdout=subprocess.PIPE)
            stdin = cat.stdout
        done = subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL)
        if cat is not None:
            cat.stdout.close()
            cat.wait()
        if done.returncode != 0:
            fail(f"{' '.join(argv)}: exit status {done.returncode} under strace")
        starts = sum(1 for entry in trace if _CLONE.search(entry))
    return str(1 + starts)


def generate(bench, log):
    """Writes the log with make-log into the build folder, unless the one
    there was written by the same make-log with the same arguments and seed
    and still has the size it was written with."""
    path = bench.log(log.name)
    stamp = os.path.join(bench.build_dir, f"bench-{log.name}.stamp")
    args = " ".join(log.make_log_args)
    if (os.path.isfile(path) and os.path.isfile(stamp)
            and os.stat(bench.make_log).st_mtime_ns <= os.stat(path).st_mtime_ns):
        size = os.stat(path).st_size
        with open(stamp) as stamp_file:
            if stamp_file.read().rstrip("\n") == f"make-log {args} {SEED} size {size}":
                print("%-10s reusing %s (make-log %s %s, %s MB)"
                      % (log.name, path, args, SEED, mb(size)))
                return
    for stale in (path, stamp):
        if os.path.exists(stale):
            os.remove(stale)
    start = time.time()
    with open(f"{path}.tmp", "wb") as out:
        if subprocess.run([bench.make_log, *log.make_log_args, SEED], stdout=out).returncode:
            fail(f"{bench.make_log} {args} {SEED} failed")
    end = time.time()
    os.replace(f"{path}.tmp", path)
    size = os.stat(path).st_size
    with open(stamp, "w") as stamp_file:
        stamp_file.write(f"make-log {args} {SEED} size {size}\n")
    print("%-10s generated %s (make-log %s %s, %s MB) in %.2f s"
          % (log.name, path, args, SEED, mb(size), end - start))
