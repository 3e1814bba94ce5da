#!/usr/bin/env python3
"""Writes tests/data/exp_reference.csv: exp(x) to high precision.

The fast solver's proofs replace the C library's exp by bounds that hold for
any exp within 2^11 units in the last place (ulp) of the true value. The
test libm_exp_test.cpp checks the platform's exp against these references
over the exponents the solver evaluates: -708.39599609375 .. 709.7822265625
(below and above, the cell model's exponential is 0 or +infinity without
calling exp), with extra points near both ends and near zero.

Each row: x as a hexadecimal double; d, the double nearest to exp(x), as a
hexadecimal double; and (exp(x) - d) / ulp(d), the distance of the exact
value from d in units of ulp(d) = the gap from |d| to the next larger
double, to nine decimals. The test then needs only double arithmetic:
(exp(x) - d) / ulp(d) - offset is the error of the library in ulps.

Needs mpmath (Debian: python3-mpmath). Usage, from the repository root:
  python3 tools/exp_reference.py            # rewrites the file
  python3 tools/exp_reference.py --check    # fails if the file is stale
"""

import math
import random
import sys

import generated_file
import mpmath

LOW = -708.39599609375
HIGH = 709.7822265625  # exclusive: from here on the model's exp is +infinity
SEED = 20261214


def samples():
    rng = random.Random(SEED)
    xs = [0.0, 1.0, -1.0, 0.5, -0.5, LOW, math.nextafter(HIGH, 0.0), 709.0, -708.0,
          math.log(2.0), -math.log(2.0), 1e-300, -1e-300, 5e-324]
    xs += [rng.uniform(LOW, HIGH) for _ in range(1500)]
    xs += [rng.uniform(HIGH - 2.0, HIGH) for _ in range(150)]
    xs += [rng.uniform(LOW, LOW + 2.0) for _ in range(150)]
    for _ in range(300):  # near zero, both signs, log-uniform magnitude
        x = math.exp(rng.uniform(math.log(1e-20), 0.0))
        xs.append(x if rng.random() < 0.5 else -x)
    for k in range(-1020, 1021, 7):  # near multiples of ln 2, where exp crosses binades
        x = k * math.log(2.0)
        if LOW <= x < HIGH:
            xs.append(x)
    return [x for x in xs if LOW <= x < HIGH]


def row(x):
    exact = mpmath.exp(mpmath.mpf(x))
    d = float(exact)  # mpmath rounds to nearest
    ulp = math.ulp(d)
    offset = (exact - mpmath.mpf(d)) / mpmath.mpf(ulp)
    assert abs(offset) <= 0.5
    return "%s,%s,%.9f" % (x.hex(), d.hex(), float(offset))


def generate():
    mpmath.mp.prec = 256
    lines = ["x,nearest,offset_ulps"]
    lines += [row(x) for x in samples()]
    return "\n".join(lines) + "\n"


def main():
    return generated_file.run(__doc__.splitlines()[0], ("tests", "data", "exp_reference.csv"), generate, "tools/exp_reference.py")


if __name__ == "__main__":
    sys.exit(main())
