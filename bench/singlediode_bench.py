#!/usr/bin/python3
"""orvane.singlediode beside orvane.key_points on the same cells, and beside
the separate calls it was made of before it ran in one pass per cell
(key_points, then current at v_oc/2 and at (v_oc + v_mp)/2), in one run.

    /usr/bin/python3 bench/singlediode_bench.py [build-dir] [--cells N] [--threads T ...]

N (default 100,000) seeded module-like cells in pvlib's parameters: IL 1 to
10 A, I0 1e-12 to 1e-8 A, Rs 0.05 to 1 ohm, Rsh 100 to 10,000 ohm, nNsVth
0.5 to 3 V. key_points gets the same cells as singlediode computes them
(S = 1, Jo = I0, Jph = IL, n = nNsVth, T = q/k). Each figure is the best
wall-clock of five rounds, the three calls taking turns within a round; the
separate calls' values are checked to be singlediode's, bit for bit.
Wall-clock figures depend on what else runs on the machine.
"""

import argparse
import os
import sys
import time


def cells(np, count, seed=1):
    rng = np.random.default_rng(seed)
    return (rng.uniform(1, 10, count), 10 ** rng.uniform(-12, -8, count),
            rng.uniform(0.05, 1, count), 10 ** rng.uniform(2, 4, count),
            rng.uniform(0.5, 3, count))


def separate_calls(np, orvane, IL, I0, Rs, Rsh, a, threads):
    """singlediode as it was computed before its one pass (no dark cells here)."""
    T = np.full_like(a, orvane._core.ELEMENTARY_CHARGE / orvane._core.BOLTZMANN)
    cell = (np.ones_like(a), I0, IL, Rs, Rsh, a, T)
    k = orvane.key_points(*cell, threads=threads)
    return {"i_sc": k["Isc"], "v_oc": k["Voc"], "i_mp": k["Imp"], "v_mp": k["Vmp"],
            "p_mp": k["Pmax"],
            "i_x": -orvane.current(*cell, k["Voc"] / 2, threads=threads),
            "i_xx": -orvane.current(*cell, (k["Voc"] + k["Vmp"]) / 2, threads=threads)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--cells", type=int, default=100_000)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import numpy as np
    import orvane

    IL, I0, Rs, Rsh, a = cells(np, args.cells)
    T = np.full_like(a, orvane._core.ELEMENTARY_CHARGE / orvane._core.BOLTZMANN)
    print(f"{args.cells:,} module-like cells; load average {os.getloadavg()[0]:.1f} "
          f"on {os.cpu_count()} cores")
    for threads in args.threads:
        calls = {
            "key_points": lambda: orvane.key_points(np.ones_like(a), I0, IL, Rs, Rsh, a, T,
                                                    threads=threads),
            "singlediode": lambda: orvane.singlediode(IL, I0, Rs, Rsh, a, threads=threads),
            "separate calls": lambda: separate_calls(np, orvane, IL, I0, Rs, Rsh, a, threads),
        }
        best, results = {}, {}
        for _ in range(5):
            for name, call in calls.items():
                t0 = time.perf_counter()
                results[name] = call()
                wall = time.perf_counter() - t0
                best[name] = min(best.get(name, wall), wall)
        for key, value in results["singlediode"].items():
            assert np.array_equal(value.view(np.int64),
                                  results["separate calls"][key].view(np.int64)), key
        print(f"threads={threads}:")
        for name, wall in best.items():
            print(f"  {name:15} {args.cells / wall / 1e3:7.0f} thousand cells/s "
                  f"({wall * 1e6 / args.cells:.2f} us per cell)")
        print(f"  singlediode / key_points time: {best['singlediode'] / best['key_points']:.2f}; "
              f"separate calls / key_points: {best['separate calls'] / best['key_points']:.2f}; "
              f"speed-up of singlediode over the separate calls: "
              f"{best['separate calls'] / best['singlediode']:.2f}x (the values identical)")


if __name__ == "__main__":
    main()
