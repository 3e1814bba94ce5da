#!/usr/bin/python3
"""Exact key points of 100,000 cells three ways, in microseconds per cell:
the in-process C++ loop (orvane_cells_bench), orvane-cli --batch on a CSV of
the cells, and orvane.key_points on NumPy arrays of them. The same seeded
cells go to all three; the batch and the package convert the same texts.

    /usr/bin/python3 bench/batch_bench.py [build-dir]   (default build/default)

Wall-clock time is what a user waits; CPU time (all threads) shows the work.
On a machine shared with other jobs, wall-clock figures vary from run to run.
"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import time

CELLS = 100_000


def cell_texts(count, seed=16):
    import numpy as np

    rng = np.random.default_rng(seed)
    columns = [
        rng.uniform(0.01, 500, count), 10 ** rng.uniform(-16, -6, count),
        rng.uniform(1e-4, 0.06, count), 10 ** rng.uniform(-4, 2, count),
        10 ** rng.uniform(0, 7, count), rng.uniform(0.8, 3, count), rng.uniform(200, 400, count)]
    return [[f"{c[k]:.6g}" for c in columns] for k in range(count)]


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed_run(args, stdin=None):
    """Best wall-clock and its CPU time of three runs of a command."""
    best = None
    for _ in range(3):
        cpu0, t0 = child_cpu(), time.perf_counter()
        subprocess.run(args, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        wall, cpu = time.perf_counter() - t0, child_cpu() - cpu0
        if best is None or wall < best[0]:
            best = (wall, cpu)
    return best


def timed_call(fn):
    best = None
    for _ in range(3):
        cpu0, t0 = time.process_time(), time.perf_counter()
        fn()
        wall, cpu = time.perf_counter() - t0, time.process_time() - cpu0
        if best is None or wall < best[0]:
            best = (wall, cpu)
    return best


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default")
    cli = os.path.join(build, "src/cli/orvane-cli")
    loop = os.path.join(build, "bench/orvane_cells_bench")
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy as np
    import orvane

    texts = cell_texts(CELLS)
    with tempfile.TemporaryDirectory() as scratch:
        csv = os.path.join(scratch, "cells.csv")
        with open(csv, "w") as f:
            f.write("S,Jo,Jph,Rs,Rsh,n,T\n")
            f.writelines(",".join(row) + "\n" for row in texts)

        run = subprocess.run(
            [loop, csv, "--benchmark_format=json", "--benchmark_min_time=2"],
            capture_output=True, check=True, text=True)
        report = json.loads(run.stdout[run.stdout.index("{"):])["benchmarks"][0]
        rows = [("C++ loop, in process, 1 thread", report["real_time"] * 1e3 / CELLS,
                 report["cpu_time"] * 1e3 / CELLS)]

        jobs = os.cpu_count() or 1
        for extra, label in (([], f"orvane-cli --batch ({jobs} jobs)"),
                             (["--jobs=1"], "orvane-cli --batch --jobs=1")):
            wall, cpu = timed_run([cli, "--batch", csv, "--decimal-separator=."] + extra)
            rows.append((label, wall * 1e6 / CELLS, cpu * 1e6 / CELLS))

        columns = [np.array([orvane.parse(row[i]) for row in texts]) for i in range(7)]
        for threads in (None, 1):
            wall, cpu = timed_call(lambda: orvane.key_points(*columns, threads=threads))
            label = f"orvane.key_points ({threads or jobs} threads)"
            rows.append((label, wall * 1e6 / CELLS, cpu * 1e6 / CELLS))

    reference = rows[0][1]
    print(f"{CELLS} cells, exact key points; microseconds per cell")
    print(f"{'':36} {'wall':>8} {'cpu':>8} {'wall / C++ loop':>16}")
    for label, wall, cpu in rows:
        print(f"{label:36} {wall:8.2f} {cpu:8.2f} {wall / reference:15.2f}x")


if __name__ == "__main__":
    main()
