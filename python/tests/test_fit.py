"""orvane.fit: a cell recovered from its own exact curve, the same result as
orvane-cli fit, and the failures as FitError."""

import json
import os
import subprocess

import numpy as np
import pytest

import orvane

CLI = os.environ.get("ORVANE_CLI", "orvane-cli")
CELL = dict(S=0.5, Jo=1e-12, Jph=0.01, Rs=2.5, Rsh=50000.0, n=1.2, T=300.0)


def curve(cell=CELL, count=60):
    """The cell's exact curve from -0.2 V to just past Voc."""
    args = [cell[name] for name in orvane.INPUT_NAMES]
    voc = float(orvane.key_points(*args)["Voc"])
    V = np.linspace(-0.2, voc + 0.02, count)
    return V, orvane.current(*args, V)


def assert_recovered(result, cell=CELL):
    for name in orvane.INPUT_NAMES:
        assert result["parameters"][name] == pytest.approx(cell[name], rel=1e-4), name


def test_recovers_the_cell_as_the_cli_does():
    V, I = curve()
    result = orvane.fit(V, I, S=0.5, T=300)
    assert_recovered(result)
    assert result["held"] == []
    assert result["points"] == 60
    assert isinstance(result["residuals"], np.ndarray) and result["residuals"].shape == (60,)
    assert result["rms_residual"] <= result["max_residual"]
    exact = orvane.key_points(*(result["parameters"][n] for n in orvane.INPUT_NAMES))
    assert result["exact"] == {key: float(value) for key, value in exact.items()}

    # The CLI reads the same doubles back from shortest texts: the same fit.
    text = "V,I\n" + "".join(f"{float(v)!r},{float(i)!r}\n" for v, i in zip(V, I))
    run = subprocess.run([CLI, "fit", "-", "--format=json", "--decimal-separator=."],
                         input=text.encode(), capture_output=True, check=True)
    cli = json.loads(run.stdout)
    assert list(result) + ["reader", "down_weighted_lines"] == list(cli)
    for key in ("parameters", "standard_errors", "held", "rms_residual", "max_residual",
                "iterations", "points", "exact"):
        assert result[key] == cli[key], key
    assert result["residuals"].tolist() == cli["residuals"]


def test_held_parameter_and_flipped_sign():
    V, I = curve()
    result = orvane.fit(V, -I, Rs=2.5, flip_sign=True)
    assert_recovered(result)
    assert result["held"] == ["Rs"]
    assert result["parameters"]["Rs"] == 2.5
    assert result["standard_errors"]["Rs"] == 0.0
    assert all(result["standard_errors"][name] > 0 for name in ("Jo", "Jph", "Rsh", "n"))


def dark_curve(cell=CELL, count=60):
    """Jph = 0: the diode equation, explicit in the diode voltage Vd."""
    Vd = np.linspace(-0.2, 0.7, count)
    vt = cell["n"] * 1.381e-23 * cell["T"] / 1.602e-19
    I = cell["S"] * cell["Jo"] * np.expm1(Vd / vt) + Vd / cell["Rsh"]
    return Vd + I * cell["Rs"], I


@pytest.mark.parametrize("kind, points", [
    ("TooFewPoints", lambda: curve(count=5)),
    ("NoIlluminatedQuadrant", dark_curve),
    ("NonFiniteData", lambda: (np.append(curve()[0], np.nan), np.append(curve()[1], -1e-3))),
])
def test_failures_raise_fit_error_with_the_reason(kind, points):
    V, I = points()
    with pytest.raises(orvane.FitError) as raised:
        orvane.fit(V, I)
    assert raised.value.kind == kind
    assert isinstance(raised.value, ValueError)
    assert str(raised.value).startswith("fit: ") and len(str(raised.value)) > 5


def test_argument_rules():
    V, I = curve()
    with pytest.raises(ValueError, match="differ in length"):
        orvane.fit(V, I[:-1])
    with pytest.raises(TypeError):
        orvane.fit(V.astype(str), I)
    with pytest.raises(TypeError):
        orvane.fit(V, I, Rs="2.5")
    with pytest.raises(orvane.FitError) as raised:
        orvane.fit(V, I, T=-300)
    assert raised.value.kind == "InvalidKnown"


def lab_file(V, I):
    """The curve as a tracer writes it: tab-separated, CRLF, mA, generated
    current positive, a comment and an extra column."""
    rows = "".join(f"{v!r}\t{-i * 1000!r}\t25\r\n" for v, i in zip(V, I))
    return ("# tracer 2\r\nU [V]\tI [mA]\tT [C]\r\n" + rows).encode()


def test_read_curve_reads_a_lab_file_as_the_cli_does(tmp_path):
    V, I = curve()
    data = lab_file(V, I)
    path = tmp_path / "lab.dat"
    path.write_bytes(data)
    for source in (data, path, str(path)):
        got = orvane.read_curve(source)
        np.testing.assert_array_equal(got["V"], V)
        # the mA texts read back within a rounding of the amperes
        np.testing.assert_allclose(got["I"], I, rtol=1e-15, atol=0)
        assert got["report"]["sign_flipped"] is True
        assert got["report"]["current"] == {"column": 2, "name": "I [mA]", "unit": "mA",
                                            "density": False}
    cli = subprocess.run([CLI, "fit", str(path), "--format=json", "--decimal-separator=."],
                         capture_output=True, text=True, check=True)
    record = json.loads(cli.stdout)
    assert record["reader"] == orvane.read_curve(path)["report"]
    fitted = orvane.fit(got["V"], got["I"], CELL["S"], CELL["T"])
    assert fitted["parameters"] == record["parameters"]

    chosen = orvane.read_curve(data, columns=("1", "I [mA]"), voltage_unit="V", current_unit="mA",
                               sign="flip")
    np.testing.assert_array_equal(chosen["I"], got["I"])
    assert chosen["report"]["sign_reason"] == "--sign=flip"
    density = orvane.read_curve(b"V,J\n0,-1\n0.1,-0.9\n0.2,-0.8\n0.3,-0.6\n0.4,-0.3\n0.5,0.2\n",
                                S=0.5)
    np.testing.assert_array_equal(density["I"], [-0.5, -0.45, -0.4, -0.3, -0.15, 0.1])
    # each point's line, and a standard deviation column as the CLI's --sigma reads it
    assert got["line"].tolist() == list(range(3, 3 + len(V)))
    assert got["sigma"] is None
    weighted = orvane.read_curve(data, sigma="T [C]")
    np.testing.assert_array_equal(weighted["sigma"], np.full(len(V), 0.025))
    assert weighted["report"]["sigma"] == {"column": 3, "name": "T [C]", "unit": "mA"}
    cli = subprocess.run([CLI, "fit", str(path), "--format=json", "--decimal-separator=.",
                          "--sigma=3"], capture_output=True, text=True, check=True)
    fitted = orvane.fit(weighted["V"], weighted["I"], CELL["S"], CELL["T"],
                        sigma=weighted["sigma"])
    assert fitted["parameters"] == json.loads(cli.stdout)["parameters"]


@pytest.mark.parametrize("kwargs, data, line, detail", [
    ({}, b"V,I1,I2\n0,1,2\n", 1,
     "two columns could be the current: 'I1' and 'I2'; choose one with --columns"),
    ({}, b"V,J\n0,1\n0.1,2\n", 1, "the current is a density: the cell area S is needed"),
    ({"sign": "as-is"}, b"V,I\n0,1\n0.1,x\n", 3, "I: not a number: 'x'"),
    ({}, b"V,I\n0,1\n0.1,2\n", 2,
     "cannot tell the sign convention from 2 points (fewer than 6): give --sign=as-is or "
     "--sign=flip"),
])
def test_read_curve_errors(kwargs, data, line, detail):
    with pytest.raises(orvane.MeasuredDataError) as raised:
        orvane.read_curve(data, **kwargs)
    assert (raised.value.line, raised.value.detail) == (line, detail)
    assert str(raised.value) == f"read_curve: line {line}: {detail}"
    assert isinstance(raised.value, ValueError)


def test_read_curve_argument_rules():
    data = b"V,I\n0,1\n0.1,2\n"
    for kwargs in ({"sign": "up"}, {"voltage_unit": "kV"}, {"current_unit": "A/m2"},
                   {"columns": ("V",)}, {"columns": "V,"}):
        with pytest.raises(ValueError):
            orvane.read_curve(data, **kwargs)
    with pytest.raises(TypeError):
        orvane.read_curve(42)
    with pytest.raises(OSError):
        orvane.read_curve("/nonexistent/curve.csv")


def spoiled_curve():
    """A noisy curve whose reverse-bias points break down, with one spike."""
    rng = np.random.default_rng(5)
    V, I = curve(count=80)
    I = I + 1e-5 * rng.standard_normal(V.size)
    I[V < 0] += 2e-3 * V[V < 0] ** 2
    I[50] += 5e-4
    return V, I


def test_choices_match_the_cli_and_warnings_are_listed():
    V, I = spoiled_curve()
    text = "V,I\n" + "".join(f"{float(v)!r},{float(i)!r}\n" for v, i in zip(V, I))
    for kwargs, options in [({}, []),
                            (dict(quadrant=True), ["--quadrant"]),
                            (dict(range=(0, 0.5)), ["--range=0:0.5"]),
                            (dict(loss="soft-l1"), ["--loss=soft-l1"])]:
        result = orvane.fit(V, I, **kwargs)
        run = subprocess.run([CLI, "fit", "-", "--format=json", "--decimal-separator=."] + options,
                             input=text.encode(), capture_output=True, check=True)
        cli = json.loads(run.stdout)
        assert list(result) + ["reader", "down_weighted_lines"] == list(cli)
        for key in ("parameters", "standard_errors", "standard_errors_correlated",
                    "fitted_points", "down_weighted", "warnings"):
            assert result[key] == cli[key], (kwargs, key)
    plain = orvane.fit(V, I)
    assert [w["code"] for w in plain["warnings"]]
    assert all(w["message"] and w["figure"] is not None for w in plain["warnings"])
    assert 51 in orvane.fit(V, I, loss="huber")["down_weighted"]
    assert orvane.fit(V, I, quadrant=True)["fitted_points"] < V.size


def test_sigma_weighs_the_points():
    V, I = spoiled_curve()
    same = orvane.fit(V, I, sigma=np.full(V.size, 1e-5))
    assert same["parameters"] == orvane.fit(V, I)["parameters"]
    sigma = np.full(V.size, 1e-5)
    sigma[V < 0] = 1.0  # the breakdown no longer counts
    weighted = orvane.fit(V, I, sigma=sigma)
    # Weighted 1e-10 against the others, the reverse-bias points hardly
    # count: the fit of the others alone.
    window = orvane.fit(V, I, range=(0, V.max()))
    for name in orvane.FIT_NAMES:
        assert weighted["parameters"][name] == pytest.approx(window["parameters"][name],
                                                             rel=1e-5), name
    with pytest.raises(orvane.FitError) as raised:
        orvane.fit(V, I, sigma=sigma[:-1])
    assert raised.value.kind == "InvalidOptions"
    with pytest.raises(ValueError, match="loss"):
        orvane.fit(V, I, loss="cauchy")
