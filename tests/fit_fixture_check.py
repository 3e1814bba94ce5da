"""The fit's record of a measured curve, kept in tests/data as the web page's
reference: checks that orvane-cli still writes it (--check, in CTest), or
writes it anew (--write), from `orvane-cli fit --format=json`.

Usage: fit_fixture_check.py ORVANE_CLI CURVE.csv RECORD.json --check|--write
"""
import json
import math
import subprocess
import sys

KEYS = ("parameters", "standard_errors", "standard_errors_correlated", "rms_residual",
        "max_residual", "points")


def record(cli, curve):
    out = subprocess.run([cli, "fit", "--format=json", "--S", "1", "--T", "300", curve],
                         check=True, capture_output=True, text=True).stdout
    full = json.loads(out)
    return {key: full[key] for key in KEYS}


def close(a, b, path=""):
    # The same fit on another platform's arithmetic may differ in the last
    # digits of what the noise leaves uncertain: 1e-9 relative.
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k], f"{path}.{k}") for k in a)
    if isinstance(a, float) or isinstance(b, float):
        ok = math.isclose(a, b, rel_tol=1e-9)
        if not ok:
            print(f"{path}: {a} != {b}", file=sys.stderr)
        return ok
    return a == b


def main():
    cli, curve, path, mode = sys.argv[1:5]
    now = record(cli, curve)
    if mode == "--write":
        with open(path, "w", encoding="utf-8") as f:
            json.dump(now, f, indent=1)
            f.write("\n")
        return 0
    with open(path, encoding="utf-8") as f:
        kept = json.load(f)
    return 0 if close(kept, now) else 1


if __name__ == "__main__":
    sys.exit(main())
