"""orvane.fit_many: each curve of a long table fitted as orvane.fit fits it
alone, bit for bit, on any number of threads; a bad curve keeps its row."""

import numpy as np
import pandas as pd
import pytest

import orvane


def cell_curve(rng, Jph, Rs, count=40, noise=2e-6, S=0.5, T=300.0):
    args = (S, 1e-12, Jph, Rs, 5e4, 1.2, T)
    voc = float(orvane.key_points(*args)["Voc"])
    V = np.linspace(-0.1, voc + 0.02, count)
    return V, orvane.current(*args, V) + rng.normal(0, noise, count)


@pytest.fixture(scope="module")
def table():
    """Five curves, their rows interleaved in pairs (ids in order of first
    appearance: 'c', 'a', 'bad', 'd', 'e'), each with its own S and T; the
    middle one is dark and cannot be fitted."""
    rng = np.random.default_rng(7)
    parts = []
    for k, (name, S, T) in enumerate([("c", 0.5, 300.0), ("a", 1.0, 310.0), ("bad", 0.5, 300.0),
                                      ("d", 0.25, 290.0), ("e", 2.0, 300.0)]):
        V, I = cell_curve(rng, Jph=0.01 + 0.002 * k, Rs=1 + k, S=S, T=T)
        if name == "bad":
            I = np.abs(I)
        parts.append(pd.DataFrame({"curve": name, "V": V, "I": I, "S": S, "T": T, "G": 100.0 * k,
                                   "row": np.arange(V.size) // 2}))
    # Interleaved: curves need not be contiguous.
    return pd.concat(parts).sort_values("row", kind="stable").reset_index(drop=True)


def single(table, curve, **options):
    rows = table[table["curve"] == curve]
    return orvane.fit(rows["V"].to_numpy(), rows["I"].to_numpy(), S=rows["S"].iloc[0],
                      T=rows["T"].iloc[0], **options)


def assert_row_is_the_single_fit(row, fit):
    for name in orvane.FIT_NAMES:
        assert row[name] == fit["parameters"][name], name
        for suffix, key in (("_se", "standard_errors"),
                            ("_se_correlated", "standard_errors_correlated")):
            se = fit[key][name]
            assert (np.isnan(row[name + suffix]) if se is None else row[name + suffix] == se), \
                name + suffix
    for key in ("rms_residual", "max_residual", "iterations", "points"):
        assert row[key] == fit[key], key
    assert row["warnings"] == ";".join(w["code"] for w in fit["warnings"])
    assert row["error_kind"] is None and row["error_message"] is None


@pytest.mark.parametrize("options", [{}, {"Rs": 2.0, "loss": "huber"}])
def test_rows_equal_the_single_fits_on_any_number_of_threads(table, options):
    one = orvane.fit_many(table, threads=1, **options)
    two = orvane.fit_many(table, threads=2, **options)
    pd.testing.assert_frame_equal(one, two)
    assert list(one.index) == ["c", "a", "bad", "d", "e"] and one.index.name == "curve"
    assert list(one.columns) == ["G", *orvane.FIT_TABLE_COLUMNS]
    assert list(one["G"]) == [0.0, 100.0, 200.0, 300.0, 400.0]
    for curve in ("c", "a", "d", "e"):
        assert_row_is_the_single_fit(one.loc[curve], single(table, curve, **options))
    bad = one.loc["bad"]
    with pytest.raises(orvane.FitError) as raised:
        single(table, "bad", **options)
    assert bad["error_kind"] == raised.value.kind == "NoIlluminatedQuadrant"
    assert "fit: " + bad["error_message"] == str(raised.value)
    assert np.isnan(bad[list(orvane.FIT_NAMES)].astype(float)).all()
    assert bad["points"] == 40 and bad["iterations"] == 0


def test_dicts_and_lists_of_curves_give_the_same_table(table):
    frame = orvane.fit_many(table.drop(columns="G"), flip_sign=False)
    as_dict = orvane.fit_many({name: table[name].to_numpy() for name in ("curve", "V", "I", "S",
                                                                         "T")})
    pd.testing.assert_frame_equal(frame, as_dict)
    pd.testing.assert_frame_equal(frame, orvane.fit_many(table.drop(columns="G").set_index("curve")))
    curves = []
    for curve in frame.index:
        rows = table[table["curve"] == curve]
        curves.append({"curve": curve, "V": rows["V"].to_numpy(), "I": -rows["I"].to_numpy(),
                       "S": rows["S"].iloc[0], "T": rows["T"].iloc[0]})
    pd.testing.assert_frame_equal(frame, orvane.fit_many(curves, flip_sign=True))
    # (V, I) pairs: the ids are the positions, the known values the options'.
    pairs = [(c["V"], c["I"]) for c in curves[:1]]
    by_pair = orvane.fit_many(pairs, S=0.5, T=300.0, flip_sign=True)
    assert list(by_pair.index) == [0]
    pd.testing.assert_frame_equal(by_pair.reset_index(drop=True),
                                  frame.iloc[:1].reset_index(drop=True))


def long(**columns):
    base = {"curve": [1] * 8 + [2] * 8, "V": np.tile(np.linspace(0, 0.6, 8), 2),
            "I": np.tile(np.linspace(-1e-2, 1e-3, 8), 2)}
    base.update(columns)
    return base


@pytest.mark.parametrize("table, options, error, message", [
    (long(S=[0.5] * 8 + [0.5] * 7 + [0.6]), {}, ValueError,
     r"curve 2: column S is not constant \(0.5 and 0.6\)"),
    (long(Ns=[1] * 15 + [np.nan]), {}, ValueError, "curve 2: column Ns is not constant"),
    ({"curve": [1], "V": [0.0]}, {}, ValueError, "the table has no column 'I'"),
    (long(t=300.0), {}, ValueError, "column 't': is 'T' meant"),
    (long(S=[0.5] * 16), {"S": 0.5}, ValueError, "S is given both as a column and as an option"),
    (long(V=["0"] * 16), {}, TypeError, "column V must be real numbers"),
    (long(I=np.zeros(15)), {}, ValueError, "the columns differ in length"),
    (long(), {"loss": "cauchy"}, ValueError, "loss must be"),
    (long(), {"threads": 0}, ValueError, "threads must be from 1 to 1024, not 0"),
    ("V,I", {}, TypeError, "table must be a DataFrame"),
])
def test_table_errors(table, options, error, message):
    with pytest.raises(error, match=message):
        orvane.fit_many(table, **options)


def test_per_curve_failures_keep_their_rows():
    # Known values and points the fit refuses fail their own curve only.
    table = long(T=[300.0] * 8 + [-1.0] * 8)
    table["I"] = np.array(table["I"], dtype=float)
    table["I"][3] = np.nan
    result = orvane.fit_many(table)
    assert list(result["error_kind"]) == ["NonFiniteData", "InvalidKnown"]
    assert orvane.fit_many({"curve": [], "V": [], "I": []}).shape == (0, 
                                                                     len(orvane.FIT_TABLE_COLUMNS))


def test_cli_batch_gives_the_same_table(table, tmp_path):
    # The long table as orvane-cli fit --batch reads it: each curve's rows
    # together, shortest round-trip numbers.
    import os
    import subprocess
    path = tmp_path / "long.csv"
    together = table.iloc[np.argsort(pd.factorize(table["curve"])[0], kind="stable")]
    together.drop(columns="row").to_csv(path, index=False, float_format=repr)
    run = subprocess.run([os.environ.get("ORVANE_CLI", "orvane-cli"), "fit", "--batch", str(path),
                          "--decimal-separator=."], capture_output=True)
    assert run.returncode == 1 and run.stderr == b"orvane-cli: fit: 1 of 5 curves failed\n"
    from io import StringIO
    cli = pd.read_csv(StringIO(run.stdout.decode()), index_col="curve", float_precision="round_trip")
    ours = orvane.fit_many(table)
    assert list(cli.columns) == list(ours.columns) and list(cli.index) == list(ours.index)
    numbers = [c for c in ours.columns if c not in ("warnings", "error_kind", "error_message")]
    np.testing.assert_array_equal(cli[numbers].to_numpy(float), ours[numbers].to_numpy(float))
    for name in ("warnings", "error_kind", "error_message"):
        assert list(cli[name].fillna("")) == list(ours[name].fillna("")), name


def test_sigma_column_weighs_each_curves_points(tmp_path):
    import os
    import subprocess
    from io import StringIO
    rng = np.random.default_rng(3)
    parts = []
    for name in ("p", "q"):
        V, I = cell_curve(rng, Jph=0.012, Rs=2.0)
        sigma = np.where(V > 0.3, 1e-5, 1e-6)
        parts.append(pd.DataFrame({"curve": name, "V": V, "I": I, "sigma": sigma}))
    table = pd.concat(parts, ignore_index=True)
    result = orvane.fit_many(table)
    for name, rows in table.groupby("curve"):
        fit = orvane.fit(rows["V"].to_numpy(), rows["I"].to_numpy(), sigma=rows["sigma"].to_numpy())
        assert_row_is_the_single_fit(result.loc[name], fit)
    path = tmp_path / "sigma.csv"
    table.to_csv(path, index=False, float_format=repr)
    run = subprocess.run([os.environ.get("ORVANE_CLI", "orvane-cli"), "fit", "--batch", str(path),
                          "--decimal-separator=."], capture_output=True, check=True)
    cli = pd.read_csv(StringIO(run.stdout.decode()), index_col="curve", float_precision="round_trip")
    np.testing.assert_array_equal(cli[list(orvane.FIT_NAMES)].to_numpy(),
                                  result[list(orvane.FIT_NAMES)].to_numpy())
