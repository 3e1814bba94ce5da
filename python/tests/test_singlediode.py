"""current, voltage and singlediode against the explicit formulas that pvlib
uses (Jain and Kapoor's Lambert-W forms of i_from_v and v_from_i), evaluated
here at 50 digits, where no exponential can overflow."""

import mpmath as mp
import numpy as np
import pytest

import orvane

mp.mp.dps = 50


def pvlib_i_from_v(V, IL, I0, Rs, Rsh, a):
    """pvlib.singlediode._lambertw_i_from_v, with a = nNsVth."""
    V, IL, I0, Rs, a = map(mp.mpf, (V, IL, I0, Rs, a))
    Gsh = 0 if Rsh == np.inf else 1 / mp.mpf(Rsh)
    if Rs == 0:
        return IL - I0 * mp.expm1(V / a) - Gsh * V
    argW = Rs * I0 / (a * (Rs * Gsh + 1)) * mp.exp((Rs * (IL + I0) + V) / (a * (Rs * Gsh + 1)))
    return (IL + I0 - V * Gsh) / (Rs * Gsh + 1) - (a / Rs) * mp.lambertw(argW).real


def pvlib_v_from_i(I, IL, I0, Rs, Rsh, a):
    """pvlib.singlediode._lambertw_v_from_i."""
    I, IL, I0, Rs, a = map(mp.mpf, (I, IL, I0, Rs, a))
    if Rsh == np.inf:
        return a * mp.log1p((IL - I) / I0) - I * Rs
    Gsh = 1 / mp.mpf(Rsh)
    argW = I0 / (Gsh * a) * mp.exp((-I + IL + I0) / (Gsh * a))
    return (IL + I0 - I) / Gsh - I * Rs - a * mp.lambertw(argW).real


def reference(IL, I0, Rs, Rsh, a):
    """pvlib's seven outputs, the maximum power point where d(V*I)/dV = 0."""
    i = lambda v: pvlib_i_from_v(v, IL, I0, Rs, Rsh, a)
    v_oc = pvlib_v_from_i(0, IL, I0, Rs, Rsh, a)

    def dpdv(v):  # I + V*dI/dV, dI/dV = -g/(1 + Rs*g) from the implicit equation
        cur = i(v)
        g = mp.mpf(I0) / a * mp.exp((v + cur * Rs) / a) + (0 if Rsh == np.inf else 1 / mp.mpf(Rsh))
        return cur - v * g / (1 + Rs * g)

    lo, hi = mp.mpf(0), v_oc  # dP/dV > 0 at 0 and < 0 at v_oc: bisection to 2^-170
    for _ in range(170):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if dpdv(mid) > 0 else (lo, mid)
    v_mp = (lo + hi) / 2
    return {"i_sc": i(0), "v_oc": v_oc, "i_mp": i(v_mp), "v_mp": v_mp, "p_mp": v_mp * i(v_mp),
            "i_x": i(v_oc / 2), "i_xx": i((v_oc + v_mp) / 2)}


# IL [A], I0 [A], Rs [ohm], Rsh [ohm], nNsVth [V]
CELLS = [
    (6.0, 1e-9, 0.3, 500.0, 1.6),              # a 60-cell module
    (3.5, 1e-12, 0.005, 1000.0, 0.0308),       # a full-size cell
    (1.0, 1e-10, 0.0, 100.0, 0.025),           # no series resistance
    (8.0, 5e-11, 0.01, 1e12, 0.03),            # nearly no shunt
    (5.0, 1e-10, 0.2, np.inf, 1.5),            # no shunt at all
    (10.0, 1e-10, 2.0, 1e4, 0.026),            # Rs*IL/nNsVth = 769: Lambert-W overflows
    (9.0, 1e-12, 50.0, 1e3, 0.0259),           # far beyond: 17,000
    (0.035, 1e-12, 0.005, 1000.0, 3.6e-4),     # at 4.2 K
]


@pytest.mark.parametrize("cell", CELLS, ids=lambda c: "-".join(map(str, c)))
def test_singlediode_matches_the_formulas(cell):
    got = orvane.singlediode(*cell)
    want = reference(*cell)
    assert list(got) == ["i_sc", "v_oc", "i_mp", "v_mp", "p_mp", "i_x", "i_xx"]
    for key, value in got.items():
        assert value.shape == () and np.isfinite(value)
        # The thermal voltage n*k*T/q is nNsVth within an ulp, and each
        # figure within a few ulps of its exact value.
        assert float(value) == pytest.approx(float(want[key]), rel=2e-14, abs=1e-300), key


def test_singlediode_arrays_and_edges():
    IL = np.array([[6.0], [0.0]])
    got = orvane.singlediode(IL, 1e-9, [0.3, 0.0, 1.0], 500.0, 1.6)
    assert got["p_mp"].shape == (2, 3)
    assert np.all(got["p_mp"][1] == 0) and np.all(got["v_oc"][1] == 0)   # dark, as pvlib
    one = orvane.singlediode(6.0, 1e-9, 1.0, 500.0, 1.6)
    assert all(got[k][0, 2] == one[k] for k in one)
    for bad, name in (((6.0, 0.0, 0.3, 500, 1.6), "saturation_current"),
                      ((6.0, 1e-9, -0.3, 500, 1.6), "resistance_series"),
                      ((-1.0, 1e-9, 0.3, 500, 1.6), "photocurrent")):
        with pytest.raises(orvane.DomainError, match=name):
            orvane.singlediode(*bad)
    with pytest.raises(ValueError, match="nNsVth is nan"):
        orvane.singlediode(6.0, 1e-9, 0.3, 500, np.nan)



def test_singlediode_is_key_points_and_current_bit_for_bit():
    # One pass per cell in the package; here the separate calls on the same
    # cells (S = 1, T = q/k, a dark cell computed as IL = 1 and then zeroed).
    rng = np.random.default_rng(20270105)
    n = 30_000
    IL = 10 ** rng.uniform(-3, 2, n)
    IL[::97] = 0
    I0, a = 10 ** rng.uniform(-15, -5, n), 10 ** rng.uniform(-3, 1, n)
    Rs = np.where(np.arange(n) % 13 == 0, 0.0, 10 ** rng.uniform(-4, 2, n))
    Rsh = np.where(np.arange(n) % 17 == 0, np.inf, 10 ** rng.uniform(0, 8, n))
    dark = IL == 0
    cell = (np.ones(n), I0, np.where(dark, 1.0, IL), Rs, np.where(Rsh == np.inf, 1e300, Rsh), a,
            np.full(n, orvane._core.ELEMENTARY_CHARGE / orvane._core.BOLTZMANN))
    k = orvane.key_points(*cell)
    want = {"i_sc": k["Isc"], "v_oc": k["Voc"], "i_mp": k["Imp"], "v_mp": k["Vmp"],
            "p_mp": k["Pmax"], "i_x": -orvane.current(*cell, k["Voc"] / 2),
            "i_xx": -orvane.current(*cell, (k["Voc"] + k["Vmp"]) / 2)}
    for threads in (1, 3):
        got = orvane.singlediode(IL.reshape(100, -1), I0.reshape(100, -1), Rs.reshape(100, -1),
                                 Rsh.reshape(100, -1), a.reshape(100, -1), threads=threads)
        assert list(got) == list(want)
        for key, value in want.items():
            assert got[key].shape == (100, n // 100)
            expected = np.where(dark, 0.0, value).view(np.int64)
            assert np.array_equal(got[key].reshape(-1).view(np.int64), expected), key


def test_singlediode_beyond_a_double_names_the_cell():
    with pytest.raises(orvane.DomainError,
                       match=r"singlediode: the cell at \(1,\) is outside the domain: the key "
                             r"points of these parameters exceed the range of a double"):
        orvane.singlediode([6.0, 1e307], 1e-9, 0.0, np.inf, 1.6)  # p_mp above 1e308


DEFAULT = (0.5, 1e-13, 0.01, 10.0, 50000.0, 1.0, 300.0)


def test_current_and_voltage_invert_each_other():
    V = np.linspace(-0.2, 0.8, 101)
    I = orvane.current(*DEFAULT, V)
    assert I.shape == (101,) and np.all(np.diff(I) > 0)    # rises with V, positive into the cell
    assert I[20] == pytest.approx(-orvane.key_points(*DEFAULT)["Isc"], rel=1e-6)
    back = orvane.voltage(*DEFAULT, I)
    # Within a few ulps of V, and of I carried through the slope dV/dI (up to
    # Rsh = 5e4 ohm in reverse bias, where one ulp of I moves V by 4e-14).
    eps = np.finfo(float).eps
    slope = np.abs(np.gradient(V, I))
    assert np.all(np.abs(back - V) <= 8 * eps * (np.abs(V) + np.abs(I) * slope) + 1e-300)
    # One cell prepared once or a cell per point: the same doubles.
    per_point = orvane.current(np.full(101, 0.5), *DEFAULT[1:], V)
    assert np.array_equal(per_point, I)
    # Broadcasting: a column of series resistances against a row of voltages.
    grid = orvane.current(0.5, 1e-13, 0.01, np.array([[0.0], [10.0]]), 50000, 1, 300, V)
    assert grid.shape == (2, 101) and np.array_equal(grid[1], I)


def test_points_without_a_solution():
    # Rs = 0 at 1000 V: the current is beyond the double range.
    with pytest.raises(orvane.DomainError, match=r"current: no solution at \(1,\)"):
        orvane.current(0.5, 1e-13, 0.01, 0.0, 50000, 1, 300, [0.5, 1e3])
    got = orvane.current(0.5, 1e-13, 0.01, 0.0, 50000, 1, 300, [0.5, 1e3, 0.6], invalid="nan")
    assert np.isfinite(got[0]) and np.isnan(got[1]) and np.isfinite(got[2])
    with pytest.raises(orvane.DomainError):
        orvane.voltage(0.5, 1e-13, 0.01, 10, 50000, -1, 300, 0.0)
    with pytest.raises(ValueError, match="V is inf"):
        orvane.current(*DEFAULT, np.inf)
