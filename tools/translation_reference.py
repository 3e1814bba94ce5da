#!/usr/bin/env python3
"""Reference values for the translation of a cell to operating conditions.

Writes tests/data/translation_reference.csv: one row per case, the reference
cell (S, Jo, Jph, Rs, Rsh, n), its temperature coefficient alpha_Jsc, the band
gap Eg_ref and its relative coefficient dEgdT, the conditions G and T, all as
round-trip doubles, and the translated Jph, Jo and Rsh to 50 significant
digits ("inf" for an open shunt):

    Jph = (G/1000)*(Jph_ref + alpha*(T - 298.15))
    Jo  = Jo_ref*(T/298.15)^3*exp(Eg_ref/(k*298.15) - Eg(T)/(k*T))
    Eg(T) = Eg_ref*(1 + dEgdT*(T - 298.15))
    Rsh = Rsh_ref*1000/G

evaluated term by term as written (not in the rearranged form the C++ code
uses), at 80 digits, with k = 1.381e-23/1.602e-19 eV/K from the doubles a C++
program reads. The band gaps are the material presets of
src/core/include/orvane/operating_conditions.h, read from that header.

Run from the repository root:  python3 tools/translation_reference.py
"""

import os
import re

from mpmath import mp, mpf

import generated_file

mp.dps = 80

K_EV = mpf(1.381e-23) / mpf(1.602e-19)
TREF = mpf(298.15)
GREF = mpf(1000)

HEADER = os.path.join(generated_file.ROOT, "src", "core", "include", "orvane",
                      "operating_conditions.h")


def materials():
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    found = re.findall(r'\{"([^"]+)", ([-+0-9.e]+), ([-+0-9.e]+), "', text)
    assert len(found) >= 6, "no material presets found in " + HEADER
    return [(name, float(eg), float(d)) for name, eg, d in found]


def translate(cell, alpha, eg_ref, degdt, G, T):
    S, Jo, Jph, Rs, Rsh, n = (mpf(x) for x in cell)
    G, T, alpha, eg_ref, degdt = mpf(G), mpf(T), mpf(alpha), mpf(eg_ref), mpf(degdt)
    jph = (G / GREF) * (Jph + alpha * (T - TREF))
    eg_t = eg_ref * (1 + degdt * (T - TREF))
    jo = Jo * (T / TREF) ** 3 * mp.exp(eg_ref / (K_EV * TREF) - eg_t / (K_EV * T))
    rsh = None if G == 0 else Rsh * GREF / G
    return jph, jo, rsh


def text50(x):
    return "inf" if x is None else mp.nstr(x, 50, min_fixed=1, max_fixed=0)


CELLS = [
    # name, (S, Jo, Jph, Rs, Rsh, n), alpha_Jsc
    ("module-cell", (243.36, 2.1e-13, 0.0381, 0.0051, 12.0, 1.05), 1.9e-5),
    ("defaults", (0.5, 1e-13, 0.01, 10.0, 50000.0, 1.0), 5e-6),
    ("thin-film", (1.0, 3.0e-10, 0.022, 0.9, 900.0, 1.6), -2e-6),
]
CONDITIONS = [(1000.0, 298.15), (800.0, 328.15), (200.0, 283.15), (1100.0, 343.15),
              (1000.0, 200.0), (1000.0, 400.0), (500.0, 250.0), (50.0, 375.0),
              (0.0, 300.0), (1e-300, 310.0), (1e-306, 298.15), (5e-324, 220.0)]


def generate():
    lines = ["case,S,Jo,Jph,Rs,Rsh,n,alpha_Jsc,Eg_ref,dEgdT,G,T,Jph_out,Jo_out,Rsh_out"]
    for material, eg, degdt in materials():
        for cell_name, cell, alpha in CELLS:
            for G, T in CONDITIONS:
                jph, jo, rsh = translate(cell, alpha, eg, degdt, G, T)
                inputs = list(cell) + [alpha, eg, degdt, G, T]
                lines.append(",".join([material + "/" + cell_name] + [repr(float(x)) for x in inputs] +
                                      [text50(jph), text50(jo), text50(rsh)]))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    raise SystemExit(generated_file.run(__doc__.splitlines()[0], ("tests", "data",
                                        "translation_reference.csv"), generate,
                                        "tools/translation_reference.py"))
