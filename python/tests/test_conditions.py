"""Operating conditions: translate against the core's equations and the CLI,
its broadcasting and domain errors; from_datasheet against orvane-cli
datasheet and its errors."""

import json
import math
import os
import subprocess

import numpy as np
import pytest

import orvane

CLI = os.environ.get("ORVANE_CLI", "orvane-cli")
REF = dict(S=243.36, Jo=2.1e-13, Jph=0.0381, Rs=0.0051, Rsh=12.0, n=1.05)
KC200GT = (8.21, 32.9, 7.61, 26.3, 4.926e-3, -0.1168, 54)


def test_translate_follows_the_equations_and_broadcasts():
    G = np.array([0.0, 200.0, 1000.0])
    T = np.array([[250.0], [298.15], [350.0]])
    cell = orvane.translate(**REF, alpha_Jsc=1.9e-5, G=G, T=T, material="CdTe")
    assert all(v.shape == (3, 3) for v in cell.values())
    eg, degdt, _ = orvane.MATERIALS["CdTe"]
    k = orvane._core.BOLTZMANN / orvane._core.ELEMENTARY_CHARGE
    tr = orvane.REFERENCE_TEMPERATURE
    for i, t in enumerate(T[:, 0]):
        for j, g in enumerate(G):
            assert cell["Jph"][i, j] == pytest.approx(g / 1000 * (REF["Jph"] + 1.9e-5 * (t - tr)),
                                                      rel=1e-15)
            jo = REF["Jo"] * (t / tr) ** 3 * math.exp(
                eg / (k * tr) - eg * (1 + degdt * (t - tr)) / (k * t))
            assert cell["Jo"][i, j] == pytest.approx(jo, rel=1e-12)
            assert cell["Rsh"][i, j] == (math.inf if g == 0 else pytest.approx(12.0 * 1000 / g))
            assert cell["T"][i, j] == t
    assert (cell["Rs"] == REF["Rs"]).all() and (cell["n"] == REF["n"]).all()


def test_translate_by_hand_and_errors():
    by_hand = orvane.translate(**REF, alpha_Jsc=0, G=1000, T=320, Eg_ref=1.121,
                               dEgdT=-0.0002677)
    preset = orvane.translate(**REF, alpha_Jsc=0, G=1000, T=320)
    assert by_hand == preset
    with pytest.raises(orvane.DomainError, match=r"translate: the cell at \(1,\) .*G must be finite "
                                                 r"and >= 0 W/m\^2, not -5"):
        orvane.translate(**REF, alpha_Jsc=0, G=[1000, -5], T=300)
    with pytest.raises(orvane.DomainError, match="T must be finite and > 0 K, not 0"):
        orvane.translate(**REF, alpha_Jsc=0, G=1000, T=0)
    nan = orvane.translate(**REF, alpha_Jsc=0, G=[1000, -5], T=300, invalid="nan")
    assert np.isnan(nan["Jo"][1]) and not np.isnan(nan["Jo"][0])
    with pytest.raises(ValueError, match="material must be one of c-Si"):
        orvane.translate(**REF, alpha_Jsc=0, G=1000, T=300, material="Si")


def test_from_datasheet_matches_the_cli_and_reproduces_the_sheet():
    record = orvane.from_datasheet(*KC200GT, S=243.36)
    run = subprocess.run(
        [CLI, "datasheet", "--Isc=8.21", "--Voc=32.9", "--Imp=7.61", "--Vmp=26.3",
         "--alpha-Isc=4.926e-3", "--beta-Voc=-0.1168", "--Ns=54", "--S=243.36",
         "--format=json", "--decimal-separator=."], capture_output=True, text=True, check=True)
    assert record == json.loads(run.stdout)
    # The solved cell, translated and fed to key_points, gives the datasheet.
    p = dict(record["parameters"])
    p.pop("T")
    hot = orvane.translate(**p, alpha_Jsc=record["alpha_Jsc"], G=1000,
                           T=[orvane.REFERENCE_TEMPERATURE, orvane.REFERENCE_TEMPERATURE + 1])
    k = orvane.key_points(**hot, Ns=54)
    assert k["Vmp"][0] == pytest.approx(26.3, rel=1e-9)
    assert k["Imp"][0] == pytest.approx(7.61, rel=1e-9)
    assert k["Voc"][1] - k["Voc"][0] == pytest.approx(-0.1168, rel=1e-6)
    # pvlib's names for the module.
    assert set(record["module"]) == {"IL", "I0", "Rs", "Rsh", "nNsVth"}


def test_from_datasheet_matches_gamma_pmp_with_an_adjustment():
    plain = orvane.from_datasheet(*KC200GT)
    assert plain["reproduced"]["gamma_Pmp"] is None and plain["reproduced"]["adjust"] == 0
    record = orvane.from_datasheet(*KC200GT, gamma_Pmp=-1.0)
    assert record["reproduced"]["gamma_Pmp"] == pytest.approx(-1.0, rel=1e-6)
    assert record["reproduced"]["beta_Voc"] == pytest.approx(
        -0.1168 * (1 + record["reproduced"]["adjust"] / 100), rel=1e-6)
    assert record["datasheet"]["gamma_Pmp"] == -1.0
    with pytest.raises(orvane.DatasheetError, match="^from_datasheet: gamma_Pmp: must be negative"):
        orvane.from_datasheet(*KC200GT, gamma_Pmp=0.2)


@pytest.mark.parametrize("change,figure", [
    (dict(Imp=8.21), "Imp"), (dict(Vmp=40.0), "Vmp"), (dict(beta_Voc=0.01), "beta_Voc"),
    (dict(beta_Voc=-0.5), "beta_Voc"), (dict(Isc=float("nan")), "Isc")])
def test_from_datasheet_names_the_figure_at_fault(change, figure):
    names = ("Isc", "Voc", "Imp", "Vmp", "alpha_Isc", "beta_Voc", "Ns")
    sheet = dict(zip(names, KC200GT)) | change
    with pytest.raises(orvane.DatasheetError, match=f"^from_datasheet: {figure}") as info:
        orvane.from_datasheet(**sheet)
    assert info.value.figure == figure and info.value.kind == "EDatasheetError"
    with pytest.raises(TypeError, match="from_datasheet: Ns must be a number, not str"):
        orvane.from_datasheet(*KC200GT[:6], "54")


def _series(noise, seed, wrong_T=None):
    """A long table of 8 curves of one cell, ids as strings; curve "c3" measured
    at wrong_T kelvin more than its T column says."""
    rng = np.random.default_rng(seed)
    ref = dict(S=1.0, Jo=1e-12, Jph=0.035, Rs=0.5, Rsh=2000.0, n=1.3)
    rows = {"curve": [], "G": [], "T": [], "V": [], "I": []}
    for c in range(8):
        g, t = rng.uniform(100, 1100), rng.uniform(283.15, 343.15)
        true_t = t + (wrong_T if wrong_T and c == 3 else 0)
        cell = orvane.translate(**ref, alpha_Jsc=1.5e-5, G=g, T=true_t)
        voc = float(orvane.key_points(**cell)["Voc"])
        V = np.linspace(-0.1, voc + 0.02, 40)
        I = orvane.current(**cell, V=V)
        I = I + rng.normal(0, noise * abs(I[0]), V.size) if noise else I
        rows["curve"] += [f"c{c}"] * V.size
        rows["G"] += [g] * V.size
        rows["T"] += [t] * V.size
        rows["V"] += list(V)
        rows["I"] += list(I)
    return ref, rows


def test_fit_conditions_recovers_the_reference_cell_and_flags_a_wrong_temperature():
    ref, rows = _series(0, 5)
    f = orvane.fit_conditions(**rows, S=1.0, alpha_Jsc=1.5e-5)
    for name in ("Jo", "Jph", "Rs", "Rsh", "n"):
        assert f["parameters"][name] == pytest.approx(ref[name], rel=1e-6), name
    assert f["curves"] == [f"c{c}" for c in range(8)] and not f["flagged"].any()
    assert f["standard_errors"]["alpha_Jsc"] == 0
    ref, rows = _series(1e-3, 6, wrong_T=15)
    f = orvane.fit_conditions(**rows, S=1.0, alpha_Jsc=1.5e-5)
    assert list(f["flagged"]) == [c == 3 for c in range(8)]
    for name in ("Jo", "Jph", "Rs", "Rsh", "n"):
        assert abs(f["parameters"][name] - ref[name]) <= 3 * f["standard_errors"][name], name


def test_fit_conditions_errors():
    _, rows = _series(0, 7)
    bad = dict(rows, T=[300.0] + rows["T"][1:])
    with pytest.raises(ValueError, match="curve 'c0': T changes within the curve"):
        orvane.fit_conditions(**bad, S=1.0)
    with pytest.raises(ValueError, match="V has 3 values, curve has 320"):
        orvane.fit_conditions(**dict(rows, V=[1, 2, 3]), S=1.0)
    dark = dict(rows, G=[0.0] * len(rows["G"]))
    with pytest.raises(orvane.FitConditionsError,
                       match="fit_conditions: curve 1: G must be finite and > 0 W/m\\^2, not 0"):
        orvane.fit_conditions(**dark, S=1.0)
