"""Modules of Ns cells in series and Np strings in parallel: key_points,
current, voltage and fit against the cell's values scaled and the CLI, the
layout rule's errors, and a 36-cell module fitted back to its cell."""

import json
import os
import subprocess

import numpy as np
import pytest

import orvane

CLI = os.environ.get("ORVANE_CLI", "orvane-cli")
CELL = (243.0, 2e-11, 0.038, 0.004, 400.0, 1.3, 298.0)  # a 156 mm cell, n 1.3
LAYOUTS = [(1, 1), (36, 1), (60, 2), (1, 4)]


@pytest.mark.parametrize("Ns,Np", LAYOUTS)
def test_key_points_are_the_cells_scaled(Ns, Np):
    cell = orvane.key_points(*CELL)
    module = orvane.key_points(*CELL, Ns=Ns, Np=Np)
    scale = {"Voc": Ns, "Vmp": Ns, "Isc": Np, "Imp": Np, "Pmax": Ns * Np, "FF": 1, "u": 1,
             "Roc": Ns / Np, "Rsc": Ns / Np}
    for key, factor in scale.items():
        assert module[key] == pytest.approx(cell[key] * factor, rel=5e-16), key
    if (Ns, Np) == (1, 1):
        assert all(module[k] == cell[k] for k in cell)
    # The module's own curve: current zero at Voc, -Isc at 0, Voc back from I = 0.
    V = np.array([0.0, float(module["Voc"])])
    I = orvane.current(*CELL, V, Ns=Ns, Np=Np)
    assert -I[0] == pytest.approx(float(module["Isc"]), rel=1e-15)
    assert abs(I[1]) < 1e-13 * float(module["Isc"])
    assert orvane.voltage(*CELL, 0.0, Ns=Ns, Np=Np) == pytest.approx(float(module["Voc"]),
                                                                     rel=1e-15)


def test_layouts_broadcast_and_agree_with_the_cli():
    Ns = np.array([[1], [36], [72]])
    Np = np.array([1, 2, 3])
    k = orvane.key_points(*CELL, Ns=Ns, Np=Np)
    assert k["Voc"].shape == (3, 3)
    for i in range(3):
        for j in range(3):
            one = orvane.key_points(*CELL, Ns=int(Ns[i, 0]), Np=int(Np[j]))
            assert all(k[key][i, j] == one[key] for key in one)
    # current with arrays of cells and layouts: the same as point by point.
    V = np.linspace(-1, 20, 7)
    I = orvane.current(*CELL, V, Ns=36, Np=np.arange(1, 8))
    assert list(I) == [float(orvane.current(*CELL, v, Ns=36, Np=p))
                       for v, p in zip(V, range(1, 8))]
    texts = [repr(x) for x in CELL]
    args = [CLI, "--exact", "--format=json", "--Ns=36", "--Np=2"]
    args += [f"--{name}={text}" for name, text in zip(orvane.INPUT_NAMES, texts)]
    record = json.loads(subprocess.run(args, capture_output=True, check=True, text=True).stdout)
    assert record["module"] == {"Ns": 36, "Np": 2}
    k = orvane.key_points(*CELL, Ns=36, Np=2)
    assert record["exact"] == {key: float(value) for key, value in k.items()}


@pytest.mark.parametrize("value", [0, 1.5, -1, np.nan, np.inf, 1e6 + 1])
def test_layout_rule(value):
    for name in ("Ns", "Np"):
        with pytest.raises(ValueError, match=f"key_points: {name}: {name} must be a whole "
                                             "number from 1 to 1000000"):
            orvane.key_points(*CELL, **{name: value})
        with pytest.raises(ValueError, match=f"current: {name}"):
            orvane.current(*CELL, 0.3, **{name: value})
        with pytest.raises(ValueError, match=f"voltage: {name}"):
            orvane.voltage(*CELL, -1.0, **{name: value})
        with pytest.raises(orvane.FitError, match=f"{name} must be a whole") as e:
            orvane.fit(np.linspace(0, 0.6, 10), np.full(10, -1.0), S=243, **{name: value})
        assert e.value.kind == "InvalidKnown"
    with pytest.raises(ValueError, match=r"Ns at \(1,\)"):
        orvane.key_points(*CELL, Ns=[36, 2.5])
    with pytest.raises(TypeError):
        orvane.key_points(*CELL, Ns="36")


def test_fit_of_a_36_cell_module_gives_the_cell():
    Ns = 36
    voc = float(orvane.key_points(*CELL, Ns=Ns)["Voc"])
    V = np.linspace(-2, voc * 1.03, 100)
    rng = np.random.default_rng(3)
    isc = float(orvane.key_points(*CELL, Ns=Ns)["Isc"])
    I = orvane.current(*CELL, V, Ns=Ns) + 1e-3 * isc * rng.standard_normal(V.size)
    result = orvane.fit(V, I, S=243, T=298, Ns=Ns)
    p, se = result["parameters"], result["standard_errors"]
    assert abs(p["n"] - 1.3) < 3 * se["n"] and se["n"] < 0.05
    assert abs(p["Jph"] - 0.038) < 3 * se["Jph"]
    assert result["module"] == {"Ns": 36, "Np": 1}
    # Residuals and key points are the module's.
    assert result["rms_residual"] == pytest.approx(1e-3 * isc, rel=0.2)
    k = orvane.key_points(*(p[name] for name in orvane.INPUT_NAMES), Ns=Ns)
    assert result["exact"] == {key: float(value) for key, value in k.items()}
    # Without the layout, the same points need a giant cell's n.
    assert orvane.fit(V, I, S=243, T=298)["parameters"]["n"] > 30
    assert "module" not in orvane.fit(V / Ns, I, S=243, T=298)
