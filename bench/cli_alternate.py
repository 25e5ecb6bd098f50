"""Whole-process timing for the CLI benchmark scripts: commands run in alternating rounds (the order
turns each round, so that no command always follows the same one), each run's wall time and peak
resident memory (of the process itself, from wait4), and min / median / max of the per-round ratios.
Imported by the scripts' embedded Python (bench/cli_pack.sh, bench/cli_throughput.sh)."""
import os
import statistics
import subprocess
import time


class Run:
    def __init__(self, seconds, peak_bytes):
        self.seconds = seconds
        self.peak = peak_bytes


def spawn(argv, stdout=None, cwd=None):
    """Runs argv (stdout to the file named, else discarded; stderr discarded); its Run. A failure
    stops the benchmark: a figure of a command that failed means nothing."""
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    try:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE, cwd=cwd)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        seconds = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout:
            out.close()
    if p.returncode != 0:
        raise SystemExit("%s failed (exit %d): %s" % (" ".join(argv), p.returncode, err.decode(errors="replace")))
    return Run(seconds, usage.ru_maxrss * 1024)


def sequence(*steps):
    """Runs the commands one after the other (each a list, or a (list, stdout) pair); one Run of
    their summed time and the largest peak."""
    runs = [spawn(*s) if isinstance(s, tuple) else spawn(s) for s in steps]
    return Run(sum(r.seconds for r in runs), max(r.peak for r in runs))


def alternate(cases, rounds, prepare=None):
    """cases: [(name, function returning a Run)]; prepare (untimed) runs before every case. The
    names' lists of Runs, one per round."""
    results = {name: [] for name, _ in cases}
    for i in range(rounds):
        k = i % len(cases)
        for name, case in cases[k:] + cases[:k]:
            if prepare:
                prepare()
            results[name].append(case())
    return results


def spread(values, digits=3):
    """'median (min-max)' text of the values."""
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def ratios(top, bottom, key=lambda r: r.seconds):
    """The per-round ratios of two lists of Runs."""
    return [key(a) / max(key(b), 1e-9) for a, b in zip(top, bottom)]


def report(what, values, digits=2):
    """A line bench/run-all takes as a row: the median last, min and max in the text."""
    print("%s ratio, median of %d alternating rounds (min %.*f, max %.*f): %.*f"
          % (what, len(values), digits, min(values), digits, max(values), digits, statistics.median(values)))
