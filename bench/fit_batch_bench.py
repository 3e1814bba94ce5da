#!/usr/bin/python3
"""Many curves at once: the memory of orvane-cli fit --batch on a long table,
and orvane.fit_many on two threads against one.

    /usr/bin/python3 bench/fit_batch_bench.py [build-dir] [--rows N] [--points P]
                                              [--curves C] [--only memory|threads]

memory: a seeded long table of N rows (default 10,000,000) in curves of P
points (default 1,000) is written to a scratch file and fitted by
`orvane-cli fit --batch FILE --jobs 2` under /usr/bin/time -v; prints the
largest resident set, the file's size and the time. The table's curves are
noisy exact curves of cells drawn from ordinary ranges.

threads: C curves (default 400) of 100 points, the same table fitted by
orvane.fit_many with threads=1 and threads=2, each the best of three runs,
in the same process one after the other; prints both times and their
ratio. The rows of both are checked to be the same, bit for bit. Then the
same table as a CSV file fitted by orvane-cli fit --batch with --jobs 1 and
--jobs 2 (reading, fitting and writing), the best of three runs each, their
outputs checked to be the same bytes. To see a 2-core machine on a larger
one, run it under taskset -c with two cores.

Wall-clock figures depend on what else runs on the machine.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


def cells(rng, count):
    """Ordinary cells: S, Jo, Jph, Rs, Rsh, n, T as arrays."""
    import numpy as np

    return (rng.choice([0.5, 1.0, 2.0, 4.0], count), 10 ** rng.uniform(-13, -10, count),
            rng.uniform(0.02, 0.04, count), 10 ** rng.uniform(-2, 0, count),
            10 ** rng.uniform(3, 5, count), rng.uniform(1.0, 1.6, count),
            rng.uniform(290, 320, count))


def curves(orvane, rng, count, points):
    """(curve ids, V, I, S, T) of `count` noisy curves of `points` points each."""
    import numpy as np

    S, Jo, Jph, Rs, Rsh, n, T = cells(rng, count)
    voc = orvane.key_points(S, Jo, Jph, Rs, Rsh, n, T)["Voc"]
    fraction = np.linspace(-0.1, 1.03, points)
    V = (voc[:, None] * fraction[None, :]).reshape(-1)
    each = [np.repeat(a, points) for a in (S, Jo, Jph, Rs, Rsh, n, T)]
    I = orvane.current(*each, V)
    I += rng.normal(0, 1e-4, I.size) * np.repeat(S * Jph, points)
    return np.repeat(np.arange(count), points), V, I, each[0], each[6]


def write_long_table(orvane, path, rows, points, seed=28):
    import numpy as np

    rng = np.random.default_rng(seed)
    chunk = max(1, 200_000 // points)  # curves per chunk
    written = 0
    with open(path, "w") as f:
        f.write("curve,V,I,S,T\n")
        first = 0
        while written < rows:
            count = min(chunk, (rows - written + points - 1) // points)
            ids, V, I, S, T = curves(orvane, rng, count, points)
            ids = ids + first
            lines = [f"{c},{v!r},{i!r},{s!r},{t!r}\n"
                     for c, v, i, s, t in zip(ids.tolist(), V.tolist(), I.tolist(), S.tolist(),
                                              T.tolist())]
            f.writelines(lines[:rows - written])
            written += min(len(lines), rows - written)
            first += count
    return written


def memory(orvane, cli, rows, points):
    with tempfile.TemporaryDirectory() as scratch:
        table = os.path.join(scratch, "long.csv")
        t0 = time.perf_counter()
        write_long_table(orvane, table, rows, points)
        print(f"wrote {rows:,} rows ({rows // points:,} curves of {points} points), "
              f"{os.path.getsize(table) / 2**20:.0f} MiB, in {time.perf_counter() - t0:.0f} s")
        run = subprocess.run(["/usr/bin/time", "-v", cli, "fit", "--batch", table, "--jobs", "2",
                              "--decimal-separator=."],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        report = run.stderr
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1))
        wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", report).group(1)
        user = float(re.search(r"User time \(seconds\): (\S+)", report).group(1))
        print(f"orvane-cli fit --batch --jobs 2: exit {run.returncode}, "
              f"maximum resident set {rss / 1024:.1f} MiB, wall {wall}, user {user:.0f} s")
        print("\n".join(line for line in report.splitlines() if "curves failed" in line))


def threads(orvane, cli, count):
    import numpy as np
    import pandas as pd

    ids, V, I, S, T = curves(orvane, np.random.default_rng(7), count, 100)
    table = pd.DataFrame({"curve": ids, "V": V, "I": I, "S": S, "T": T})
    best = {}
    results = {}
    for _ in range(3):
        for k in (1, 2):
            t0, c0 = time.perf_counter(), time.process_time()
            results[k] = orvane.fit_many(table, threads=k)
            wall, cpu = time.perf_counter() - t0, time.process_time() - c0
            if k not in best or wall < best[k][0]:
                best[k] = (wall, cpu)
    pd.testing.assert_frame_equal(results[1], results[2], check_exact=True)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    for k in (1, 2):
        wall, cpu = best[k]
        print(f"fit_many, {count} curves of 100 points, threads={k}: {wall * 1e3 / count:.2f} ms "
              f"per curve, CPU {cpu * 1e3 / count:.2f} ms per curve ({cpu / wall:.2f} cores busy)")
    print(f"ratio threads=2 / threads=1: {best[1][0] / best[2][0]:.2f}x (the rows identical)")
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "long.csv")
        table.to_csv(path, index=False, float_format=repr)
        best, outputs = {}, {}
        for _ in range(3):
            for jobs in (1, 2):
                t0 = time.perf_counter()
                outputs[jobs] = subprocess.run(
                    [cli, "fit", "--batch", path, "--jobs", str(jobs), "--decimal-separator=."],
                    stdout=subprocess.PIPE, check=True).stdout
                best[jobs] = min(best.get(jobs, np.inf), time.perf_counter() - t0)
    assert outputs[1] == outputs[2]
    for jobs in (1, 2):
        print(f"orvane-cli fit --batch, the same {count} curves, --jobs {jobs}: "
              f"{best[jobs] * 1e3 / count:.2f} ms per curve")
    print(f"ratio --jobs 2 / --jobs 1: {best[1] / best[2]:.2f}x (the outputs identical)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--points", type=int, default=1000)
    parser.add_argument("--curves", type=int, default=400)
    parser.add_argument("--only", choices=("memory", "threads"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import orvane

    cli = os.path.join(build, "src/cli/orvane-cli")
    if args.only != "memory":
        threads(orvane, cli, args.curves)
    if args.only != "threads":
        memory(orvane, cli, args.rows, args.points)


if __name__ == "__main__":
    main()
