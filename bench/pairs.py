"""Pairwise timing for the benchmarks: two contenders run in turn, A B A B ..., and each pair
gives one ratio A/B, so that the machine's drift over the run lands in both halves of a pair
instead of in the ratio. A goal is met or missed by the median of the ratios; the minimum and
the maximum are printed beside it.

Every command run through run_timed (both sides of every pair) is pinned with taskset to the
same CPUs: ORLEMO_BENCH_CPUS (a taskset list, "0-9"), by default every CPU this process may use.
The load average is printed when this module is loaded and again in the summary, with the CPUs
used; a run whose load passed 2 says so beside its figures.

Used by bench/run-archive-bench.sh, bench/engine/run-engine-bench.sh and
bench/commands/run-commands-bench.sh.
"""

import os
import statistics
import subprocess
import time

MIN_PAIRS = 5


def _cpu_list(cpus):
    out = []
    for part in cpus.split(","):
        lo, _, hi = part.partition("-")
        out.extend(range(int(lo), int(hi or lo) + 1))
    return sorted(set(out))


CPUS = os.environ.get("ORLEMO_BENCH_CPUS") or ",".join(
    str(c) for c in sorted(os.sched_getaffinity(0)))
CPU_COUNT = len(_cpu_list(CPUS))
LOAD_BEFORE = os.getloadavg()
print("CPUs used: %s (%d); load average before: %.2f %.2f %.2f"
      % ((CPUS, CPU_COUNT) + LOAD_BEFORE), flush=True)


def pinned(argv):
    """argv run on the benchmark's CPUs."""
    return ["taskset", "-c", CPUS] + list(argv)


def load_note():
    """The load now, and whether the run's figures were taken above a load of 2."""
    now = os.getloadavg()
    high = max(LOAD_BEFORE[0], now[0]) > 2
    return ("load average before %.2f %.2f %.2f, after %.2f %.2f %.2f%s"
            % (LOAD_BEFORE + now + (" (measured at a load above 2)" if high else "",)))


def pair_count():
    """ORLEMO_BENCH_PAIRS (default 5, never fewer than 5)."""
    return max(MIN_PAIRS, int(os.environ.get("ORLEMO_BENCH_PAIRS", MIN_PAIRS)))


def run_timed(argv, env=None, stdout_path=None):
    """Runs argv pinned to the benchmark's CPUs and returns (wall seconds, its standard output
    as text). A failure raises."""
    argv = pinned(argv)
    start = time.monotonic()
    if stdout_path is None:
        proc = subprocess.run(argv, env=env, stdout=subprocess.PIPE, check=True)
        out = proc.stdout.decode(errors="replace")
    else:
        with open(stdout_path, "wb") as f:
            subprocess.run(argv, env=env, stdout=f, check=True)
        out = ""
    return time.monotonic() - start, out


class Pairs:
    """The figures of one A-against-B comparison."""

    def __init__(self, name, label_a, label_b):
        self.name, self.label_a, self.label_b = name, label_a, label_b
        self.a, self.b = [], []

    def add(self, seconds_a, seconds_b):
        self.a.append(seconds_a)
        self.b.append(seconds_b)
        print("  %s pair %d: %s %.3f s  %s %.3f s  ratio %.3f"
              % (self.name, len(self.a), self.label_a, seconds_a, self.label_b, seconds_b,
                 seconds_a / seconds_b), flush=True)

    def ratios(self):
        return [x / y for x, y in zip(self.a, self.b)]

    def median_ratio(self):
        return statistics.median(self.ratios())

    def summary(self, goal=None):
        """One line: the medians, the median ratio with its min and max, and the goal."""
        r = self.ratios()
        line = ("%s: %s %.3f s, %s %.3f s (medians of %d pairs); ratio median %.3f x"
                " (min %.3f, max %.3f)"
                % (self.name, self.label_a, statistics.median(self.a), self.label_b,
                   statistics.median(self.b), len(r), statistics.median(r), min(r), max(r)))
        if goal is not None:
            line += " goal <= %.2f: %s" % (goal, met(statistics.median(r) <= goal))
        return line


def alternate(name, label_a, run_a, label_b, run_b, pairs=None, warmup=True):
    """Runs run_a and run_b in turn (each returns its seconds) for pairs pairs, after one
    unmeasured run of each to warm the caches unless warmup is False, and returns the Pairs."""
    result = Pairs(name, label_a, label_b)
    if warmup:
        run_a()
        run_b()
    for _ in range(pairs or pair_count()):
        result.add(run_a(), run_b())
    return result


def met(ok):
    return "MET" if ok else "MISSED"


_said = []


def say(line):
    """Prints a result line at once and keeps it for the summary."""
    print(line, flush=True)
    _said.append(line)


def write_summary(path, cores, heading=""):
    """Prints every line said so far under the CPUs used and the load, and writes them to
    path."""
    print()
    note = "CPUs %s (%d of %d cores); %s" % (CPUS, CPU_COUNT, cores, load_note())
    print("== summary (%s)%s" % (note, heading))
    with open(path, "w") as f:
        f.write(note + "\n")
        for line in _said:
            print(line)
            f.write(line + "\n")
