#!/usr/bin/python3
"""The fit's speed against an earlier revision, side by side in one run.

Builds orvane_fit_bench of REVISION (default 283b858, the fit before its
speed-up) in a temporary git worktree and build folder, with this tree's
bench/fit_bench.cpp put in its place so that both sides time the same
curves the same way; then runs that binary and this tree's
build/default/bench/orvane_fit_bench (build it first) alternately, ROUNDS
times each, and prints for each figure the least of each side over the
rounds and their ratio (old / new: how many times faster).

    /usr/bin/python3 bench/compare_fit_speed.py [--revision REV] [--rounds N]
        [--curves 100|1000] [--keep DIR]

The figures: FitOne (two named cells, ms per fit), FitMix (100 curves of the
validation's mix, ms for all), and FitMixMedian (each curve of the mix timed
on its own: median, mean, 90th percentile and largest CPU time per curve).
Uses at most 4 cores to build.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_old(revision, work):
    tree = os.path.join(work, "tree")
    run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, revision],
        stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(ROOT, "bench", "fit_bench.cpp"),
                os.path.join(tree, "bench", "fit_bench.cpp"))
    build = os.path.join(work, "build")
    # The default preset's compiler flags, without the parts the benchmark
    # does not need.
    run(["cmake", "-S", tree, "-B", build, "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG",
         "-DORVANE_BUILD_BENCHMARKS=ON", "-DORVANE_BUILD_GUI=OFF",
         "-DORVANE_BUILD_PYTHON=OFF", "-DBUILD_TESTING=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j4", "--target", "orvane_fit_bench"],
        stdout=subprocess.DEVNULL)
    return tree, os.path.join(build, "bench", "orvane_fit_bench")


def measure(binary, curves):
    pattern = "FitOne|FitMix$|FitMixMedian/%d/" % curves
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"]
        if name.startswith("FitMixMedian"):
            for key in ("median_ms", "mean_ms", "p90_ms", "max_ms"):
                figures["FitMixMedian " + key] = b[key]
        else:
            figures[name + " cpu_ms"] = b["cpu_time"]
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--revision", default="283b858")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--curves", type=int, default=100, choices=(100, 1000))
    parser.add_argument("--keep", help="keep the old build in this folder (reused when present)")
    args = parser.parse_args()
    new = os.path.join(ROOT, "build", "default", "bench", "orvane_fit_bench")
    if not os.path.exists(new):
        sys.exit("build this tree's orvane_fit_bench first (cmake --build --preset default "
                 "--target orvane_fit_bench)")
    work = args.keep or tempfile.mkdtemp(prefix="orvane-fit-speed-")
    tree = os.path.join(work, "tree")
    old = os.path.join(work, "build", "bench", "orvane_fit_bench")
    try:
        if not os.path.exists(old):
            tree, old = build_old(args.revision, work)
        best = {"old": {}, "new": {}}
        for _ in range(args.rounds):
            for side, binary in (("old", old), ("new", new)):
                for key, value in measure(binary, args.curves).items():
                    best[side][key] = min(value, best[side].get(key, value))
        print("%-28s %12s %12s %8s" % ("figure (ms)", args.revision, "this tree", "ratio"))
        for key in best["old"]:
            o, n = best["old"][key], best["new"].get(key)
            if n is None:
                continue
            print("%-28s %12.3f %12.3f %7.2fx" % (key, o, n, o / n if n > 0 else float("inf")))
    finally:
        if not args.keep:
            if os.path.exists(tree):
                run(["git", "-C", ROOT, "worktree", "remove", "--force", tree])
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
