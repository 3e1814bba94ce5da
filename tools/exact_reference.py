#!/usr/bin/env python3
"""Reference values for the exact key points of the single-diode cell model.

Writes tests/data/exact_reference.csv: one row per parameter set, the seven
parameters as round-trip doubles and the nine figures to 50 significant digits,
computed with 50-digit (and more) arithmetic by python3-mpmath.

Writes tests/data/exact_curve_reference.csv: points of the curves of the same
cells and of a few more regimes, one row per point: the case, the seven
parameters, what is given ("V" or "I") and its double, and the other quantity
to 50 significant digits. The arguments are chosen around each cell's figures:
deep reverse bias, short circuit, the knee, both sides of the open-circuit
voltage within a few nanovolts, and forward bias.

The model, with the current I positive into the cell:

    I = S*Jo*(exp(Vd/Vt) - 1) + Vd/Rsh - S*Jph,   Vd = V - Rs*I,   Vt = n*k*T/q

with q = 1.602e-19 and k = 1.381e-23 taken as the doubles a C++ program reads
(every input enters as the exact value of its double). The curve is traced by
the diode voltage Vd, which makes both I and V explicit:

    I(Vd) = S*Jo*expm1(Vd/Vt) + Vd/Rsh - S*Jph,   V(Vd) = Vd + Rs*I(Vd).

Every root is found by plain bisection on a bracket to far below the working
precision, so the reference does not share the solver of the C++ code.

Run from the repository root:  python3 tools/exact_reference.py
"""

import csv
import os

import mpmath
from mpmath import mp, mpf

mp.dps = 80  # working digits; the figures are kept to 50

Q = mpf(1.602e-19)
K = mpf(1.381e-23)

DEFAULTS = dict(S=0.5, Jo=1e-13, Jph=0.01, Rs=10.0, Rsh=50000.0, n=1.0, T=300.0)
FULL_CELL = dict(S=100.0, Jo=1e-12, Jph=0.035, Rs=0.005, Rsh=1000.0, n=1.2, T=298.0)


def with_(base, **changes):
    d = dict(base)
    d.update({k: float(v) for k, v in changes.items()})
    return d


# (name, parameters, why the case is in the table)
CASES = [
    ("defaults", DEFAULTS, "the window's default cell"),
    ("defaults_rs100", with_(DEFAULTS, Rs=100), "series resistance flattens the knee"),
    ("defaults_rs500", with_(DEFAULTS, Rs=500), "Rs*Iph/Vt near 97"),
    ("defaults_rs1000", with_(DEFAULTS, Rs=1000), "Rs*Iph/Vt near 193"),
    ("full_cell", FULL_CELL, "a full-size cell of 100 cm2"),
    ("full_cell_rs10", with_(FULL_CELL, Rs=10), "Rs*Iph/Vt near 1.1e5: exp overflows a double"),
    ("defaults_rs1e5", with_(DEFAULTS, Rs=1e5), "Rs*Iph/Vt near 1.9e4: exp overflows a double"),
    ("defaults_rs0", with_(DEFAULTS, Rs=0), "no series resistance: Isc equals S*Jph"),
    ("defaults_rs1e8", with_(DEFAULTS, Rs=1e8), "series resistance far beyond the shunt"),
    ("defaults_rsh10", with_(DEFAULTS, Rsh=10), "shunt dominates the diode"),
    ("defaults_rsh1e12", with_(DEFAULTS, Rsh=1e12), "practically no shunt"),
    ("dark_diode_jo_above_jph", with_(DEFAULTS, Jo=0.05), "saturation above photocurrent: Voc below Vt"),
    ("tiny_jo", with_(DEFAULTS, Jo=1e-40), "Voc/Vt near 85"),
    ("cold_cell", with_(DEFAULTS, T=4.2, Jo=1e-300), "Voc/Vt near 686, tiny thermal voltage"),
    ("low_light", with_(DEFAULTS, Jph=1e-9), "photocurrent comparable to the shunt current"),
    ("high_ideality", with_(DEFAULTS, n=4.5), "wide diode"),
    ("concentrator", with_(FULL_CELL, Jph=35.0, Rs=0.05), "a thousand suns, Rs*Iph/Vt near 5.7e3"),
    ("tiny_cell", with_(DEFAULTS, S=1e-6, Rs=1e3, Rsh=1e9), "micro cell"),
]

# Further regimes for the curve: the limits the exact curve is specified for.
CURVE_CASES = CASES + [
    ("cold_cell_jo_1e-200", with_(DEFAULTS, T=4.2, Jo=1e-200), "4.2 K with a moderate Voc/Vt"),
    ("jo_0_05_full_cell", with_(FULL_CELL, Jo=0.05), "Jo at 0.05 A/cm2 on a full-size cell"),
    ("rsh_1e-3", with_(DEFAULTS, Rsh=1e-3), "shunt of a milliohm"),
    ("full_cell_rsh_1e12", with_(FULL_CELL, Rsh=1e12), "full-size cell without shunt"),
    ("full_cell_rs1000", with_(FULL_CELL, Rs=1000), "Rs*Iph/Vt near 1.1e8"),
]

FIGURES = ["Voc", "Isc", "Pmax", "Vmp", "Imp", "FF", "u", "Roc", "Rsc"]


def bisect(f, lo, hi):
    """Root of f on [lo, hi] with f(lo) < 0 < f(hi) (f increasing)."""
    flo, fhi = f(lo), f(hi)
    assert flo < 0 < fhi, (flo, fhi)
    tol = mpf(2) ** (-mp.prec + 8)
    while hi - lo > tol * max(abs(lo), abs(hi), mpf(2) ** -1000):
        mid = (lo + hi) / 2
        if f(mid) < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def key_points(par):
    S, Jo, Jph, Rs, Rsh, n, T = (mpf(par[k]) for k in ("S", "Jo", "Jph", "Rs", "Rsh", "n", "T"))
    Vt = n * K * T / Q
    I0, IL = S * Jo, S * Jph

    def current(vd):  # I(Vd)
        return I0 * mpmath.expm1(vd / Vt) + vd / Rsh - IL

    def slope(vd):  # dI/dVd
        return I0 * mpmath.exp(vd / Vt) / Vt + 1 / Rsh

    def voltage(vd):  # V(Vd)
        return vd + Rs * current(vd)

    # Open circuit: I(Vd) = 0 with V = Vd. I(0) = -IL < 0, and I > 0 at twice
    # the voltage at which the shunt alone, or the diode alone, carries IL.
    voc = bisect(current, mpf(0), 2 * min(IL * Rsh, Vt * mpmath.log1p(IL / I0)))
    # Short circuit: V(Vd) = 0 on [0, Voc].
    if Rs == 0:
        vd_sc = mpf(0)
    else:
        vd_sc = bisect(voltage, mpf(0), voc)
    isc = -current(vd_sc)

    # Maximum power point: P = -V*I is strictly concave in V between short and
    # open circuit, so dP/dVd = -(V'*I + V*I') changes sign once there.
    def minus_dp(vd):
        i, di = current(vd), slope(vd)
        return (1 + Rs * di) * i + voltage(vd) * di

    vd_mp = bisect(minus_dp, vd_sc, voc)
    vmp, imp = voltage(vd_mp), -current(vd_mp)
    pmax = vmp * imp
    return dict(
        Voc=voc,
        Isc=isc,
        Pmax=pmax,
        Vmp=vmp,
        Imp=imp,
        FF=pmax / (voc * isc),
        u=pmax * 100 / (mpf("0.1") * S),
        Roc=Rs + 1 / slope(voc),  # dV/dI at I = 0
        Rsc=Rs + 1 / slope(vd_sc),  # dV/dI at V = 0
    )


def find_bracket(f, x0, step):
    """lo < hi with f(lo) < 0 < f(hi) for an increasing f, grown from x0."""
    lo, hi = x0 - step, x0 + step
    while f(lo) >= 0:
        lo -= (hi - lo)
    while f(hi) <= 0:
        hi += (hi - lo)
    return lo, hi


def curve_model(par):
    S, Jo, Jph, Rs, Rsh, n, T = (mpf(par[k]) for k in ("S", "Jo", "Jph", "Rs", "Rsh", "n", "T"))
    Vt = n * K * T / Q
    I0, IL = S * Jo, S * Jph

    def current(vd):  # I(Vd)
        return I0 * mpmath.expm1(vd / Vt) + vd / Rsh - IL

    return Vt, Rs, current


def current_at(par, v):
    """The current at terminal voltage v: V(Vd) = Vd + Rs*I(Vd) = v."""
    Vt, Rs, current = curve_model(par)
    v = mpf(v)
    if Rs == 0:
        return current(v)
    lo, hi = find_bracket(lambda vd: vd + Rs * current(vd) - v, v, Vt)
    return current(bisect(lambda vd: vd + Rs * current(vd) - v, lo, hi))


def voltage_at(par, i):
    """The terminal voltage at current i: I(Vd) = i, V = Vd + Rs*i."""
    Vt, Rs, current = curve_model(par)
    i = mpf(i)
    lo, hi = find_bracket(lambda vd: current(vd) - i, mpf(0), Vt)
    return bisect(lambda vd: current(vd) - i, lo, hi) + Rs * i


def curve_arguments(fig):
    """The voltages and currents at which a cell's curve is referenced."""
    voc, isc, vmp = float(fig["Voc"]), float(fig["Isc"]), float(fig["Vmp"])
    volts = [-0.2, -5.0, 0.0, 0.5 * vmp, vmp, voc - 1e-3, voc - 3e-9, voc, voc + 3e-9,
             voc + 1e-3, 0.79, 1.5 * voc + 0.1]
    amps = [-10 * isc, -isc, -0.5 * isc, -1e-6 * isc, 0.0, 1e-6 * isc, isc, 100 * isc]
    return [("V", float(v)) for v in volts] + [("I", float(a)) for a in amps]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests", "data", "exact_reference.csv")
    params = ["S", "Jo", "Jph", "Rs", "Rsh", "n", "T"]
    with open(out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["name"] + params + FIGURES)
        for name, par, _why in CASES:
            fig = key_points(par)
            w.writerow([name] + [repr(float(par[p])) for p in params]
                       + [mpmath.nstr(fig[f], 50, min_fixed=0, max_fixed=0) for f in FIGURES])
    print("wrote", out)

    out = os.path.join(root, "tests", "data", "exact_curve_reference.csv")
    with open(out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["name"] + params + ["given", "value", "solution"])
        for name, par, _why in CURVE_CASES:
            for given, value in curve_arguments(key_points(par)):
                sol = current_at(par, value) if given == "V" else voltage_at(par, value)
                w.writerow([name] + [repr(float(par[p])) for p in params]
                           + [given, repr(value), mpmath.nstr(sol, 50, min_fixed=0, max_fixed=0)])
    print("wrote", out)


if __name__ == "__main__":
    main()
