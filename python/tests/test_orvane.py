"""The Python package against the command-line tool (the same C++ library),
and its argument rules."""

import json
import os
import subprocess
import threading

import numpy as np
import pytest

import orvane

CLI = os.environ.get("ORVANE_CLI", "orvane-cli")
DEFAULT = (0.5, 1e-13, 0.01, 10.0, 50000.0, 1.0, 300.0)
KEYS = [name for name, _, _ in orvane.KEY_POINTS]


def random_texts(count, seed=5):
    """Parameter texts over wide ranges, as a user would type them."""
    rng = np.random.default_rng(seed)
    cells = []
    for _ in range(count):
        cells.append([
            f"{rng.uniform(0.01, 500):.6g}", f"{10 ** rng.uniform(-16, -6):.5g}",
            f"{rng.uniform(1e-4, 0.06):.5g}", f"{10 ** rng.uniform(-4, 2):.5g}",
            f"{10 ** rng.uniform(0, 7):.5g}", f"{rng.uniform(0.8, 3):.4g}",
            f"{rng.uniform(200, 400):.5g}"])
    return cells


def cli_batch(rows):
    text = "S,Jo,Jph,Rs,Rsh,n,T\n" + "".join(",".join(r) + "\n" for r in rows)
    run = subprocess.run([CLI, "--batch", "-", "--format=json", "--decimal-separator=."],
                         input=text.encode(), capture_output=True, check=True)
    return [json.loads(line) for line in run.stdout.decode().splitlines()]


def test_key_points_agree_with_the_cli_bit_for_bit():
    rows = random_texts(300)
    expected = cli_batch(rows)
    columns = np.array([[orvane.parse(t) for t in row] for row in rows]).T
    got = orvane.key_points(*columns)
    for k, want in enumerate(expected):
        assert want["error_kind"] is None, want
        for key in KEYS:
            # The CLI writes the shortest text that reads back to the double.
            assert got[key][k] == want[key], (rows[k], key)
    # The same cells on threads, in shares.
    threaded = orvane.key_points(*np.repeat(columns, 40, axis=1), threads=3)
    assert np.array_equal(threaded["Pmax"], np.repeat(got["Pmax"], 40))


def test_sweep_agrees_with_the_cli():
    for texts in (["0.5", "1e-13", "0.01", "10", "50000", "1", "300"],
                  ["100", "1e-12", "0.035", "0.005", "1000", "1.2", "298"]):
        args = [f"--{n}={t}" for n, t in zip(orvane.INPUT_NAMES, texts)]
        run = subprocess.run([CLI, "--format=json", "--decimal-separator=."] + args,
                             capture_output=True, check=True)
        want = json.loads(run.stdout)
        got = orvane.sweep(*texts)
        assert got["V"].tolist() == [p[0] for p in want["points"]]
        assert got["I"].tolist() == [p[1] for p in want["points"]]
        assert got["fields"] == want["fields"]
        assert got["figures"] == want["figures"]
    # Numbers are taken as they are: the default cell's doubles.
    assert orvane.sweep(*DEFAULT)["fields"]["FF"] == "0.761413"


def test_broadcasting_follows_numpy():
    S = np.array([0.5, 1.0, 2.0])
    Rs = np.array([[10.0], [1.0]])
    got = orvane.key_points(S, 1e-13, 0.01, Rs, 50000, 1, 300)
    assert list(got) == KEYS
    assert got["Pmax"].shape == (2, 3)
    for i in range(2):
        for j in range(3):
            one = orvane.key_points(S[j], 1e-13, 0.01, Rs[i, 0], 50000, 1, 300)
            assert got["Pmax"][i, j] == one["Pmax"]
    scalar = orvane.key_points(*DEFAULT)
    assert scalar["Voc"].shape == () and scalar["Voc"].dtype == np.float64
    assert orvane.key_points(np.zeros((0, 4)) + 0.5, *DEFAULT[1:])["FF"].shape == (0, 4)
    with pytest.raises(ValueError, match="do not broadcast together: S \\(3,\\).*Rs \\(2,\\)"):
        orvane.key_points(S, 1e-13, 0.01, [1.0, 2.0], 50000, 1, 300)


def test_dtypes():
    base = orvane.key_points(*DEFAULT)
    # Integers and lists are numbers; float32 widens exactly.
    assert orvane.key_points(np.int32(1), 1e-13, 0.01, 10, [50000], 1, 300)["Voc"][0] == \
        orvane.key_points(1.0, *DEFAULT[1:])["Voc"]
    f32 = np.float32(0.7)
    assert orvane.key_points(f32, *DEFAULT[1:])["Isc"] == \
        orvane.key_points(float(f32), *DEFAULT[1:])["Isc"]
    # A non-contiguous view is read as it stands.
    S = np.array([[0.5, 9.0], [0.5, 9.0]])[:, 0]
    assert np.all(orvane.key_points(S, *DEFAULT[1:])["u"] == base["u"])
    for bad in (True, np.array([1 + 0j]), "0.5", np.array(["0.5"]), np.array([0.5], dtype=object),
                None):
        with pytest.raises(TypeError, match="S must be real numbers"):
            orvane.key_points(bad, *DEFAULT[1:])


def test_non_finite_inputs_and_the_domain():
    for value in (np.nan, np.inf, -np.inf):
        Jo = np.full((2, 3), 1e-13)
        Jo[1, 2] = value
        with pytest.raises(ValueError, match=r"Jo\[1, 2\] is .*every parameter must be finite"):
            orvane.key_points(0.5, Jo, 0.01, 10, 50000, 1, 300)
        # invalid="nan" does not let a non-finite input through either.
        with pytest.raises(ValueError, match="finite"):
            orvane.key_points(0.5, Jo, 0.01, 10, 50000, 1, 300, invalid="nan")
    n = np.array([1.0, -1.0, 0.0])
    with pytest.raises(orvane.DomainError, match=r"\(1,\).*n must be"):
        orvane.key_points(0.5, 1e-13, 0.01, 10, 50000, n, 300)
    got = orvane.key_points(0.5, 1e-13, 0.01, 10, 50000, n, 300, invalid="nan")
    assert got["Voc"][0] == orvane.key_points(*DEFAULT)["Voc"]
    assert np.isnan(got["Voc"][1:]).all() and np.isnan(got["Rsc"][1:]).all()
    with pytest.raises(ValueError, match="invalid must be"):
        orvane.key_points(*DEFAULT, invalid="ignore")


def test_texts_and_faults_raise_module_exceptions():
    assert orvane.parse(" 9.82e-6 ") == 9.820000000000001e-06
    assert orvane.parse("0,5", decimal_separator=",") == 0.5
    cases = [
        (dict(Jo="abc"), orvane.ConvertError, ValueError, "EConvertError",
         "sweep: Jo: 'abc' は浮動小数点数ではありません."),
        (dict(T="1e400"), orvane.Overflow, FloatingPointError, "EOverflow",
         "sweep: T: 浮動小数点数のオーバーフロー."),
        (dict(n=0), orvane.ZeroDivide, FloatingPointError, "EZeroDivide",
         "sweep: 0 による浮動小数点数除算."),
        (dict(S="0"), orvane.InvalidOp, FloatingPointError, "EInvalidOp",
         "sweep: 不正な浮動小数点数演算命令."),
        (dict(Jph=1e9), orvane.ScanStalled, RuntimeError, "EScanStalled", "sweep: 試行電流"),
    ]
    for kwargs, cls, base, kind, message in cases:
        with pytest.raises(cls) as info:
            orvane.sweep(**kwargs)
        assert isinstance(info.value, base) and isinstance(info.value, orvane.Error)
        assert info.value.kind == kind
        assert str(info.value).startswith(message)
    # A fault keeps what was found before it.
    with pytest.raises(orvane.ZeroDivide) as info:
        orvane.sweep(n=0)
    assert info.value.result["fields"]["Voc"] == " "
    with pytest.raises(orvane.ConvertError):
        orvane.parse("0.5", decimal_separator=",")
    for bad in ("", "ab", "1", "e", " "):
        with pytest.raises(ValueError, match="decimal_separator"):
            orvane.parse("1", decimal_separator=bad)
    with pytest.raises(TypeError):
        orvane.sweep(S=None)


def test_decimal_comma_in_sweep_texts_and_fields():
    got = orvane.sweep(S="0,5", Jph="0,01", decimal_separator=",")
    assert got["fields"]["FF"] == "0,761413"
    assert got["figures"]["FF"] == orvane.sweep()["figures"]["FF"]


def test_calls_from_several_python_threads_agree():
    columns = np.array([[orvane.parse(t) for t in row] for row in random_texts(5000, 9)]).T
    want = orvane.key_points(*columns, threads=1)["Voc"]
    results = [None] * 4

    def work(k):
        results[k] = orvane.key_points(*columns, threads=2)["Voc"]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, want) for r in results)
