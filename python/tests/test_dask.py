"""orvane.dask.fit_curves on a LocalCluster of two worker processes: the
same table as fit_many, curve for curve and bit for bit."""

import numpy as np
import pandas as pd
import pytest

import orvane

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import orvane.dask  # noqa: E402


def synthetic_table(curves, points=12, seed=28):
    """Seeded noisy curves of cells that differ in Jph, Rs and n, with their
    own S; every hundredth curve is dark (NoIlluminatedQuadrant)."""
    rng = np.random.default_rng(seed)
    S = rng.choice([0.25, 0.5, 1.0], curves)
    Jph = rng.uniform(0.005, 0.04, curves)
    Rs = rng.uniform(0.2, 4.0, curves)
    n = rng.uniform(1.0, 1.8, curves)
    cells = (np.repeat(S, points), 1e-11, np.repeat(Jph, points), np.repeat(Rs, points), 1e4,
             np.repeat(n, points), 300.0)
    voc = orvane.key_points(S, 1e-11, Jph, Rs, 1e4, n, 300.0)["Voc"]
    V = (np.linspace(0, 1.02, points)[None, :] * voc[:, None]).reshape(-1)
    I = orvane.current(*cells, V) + rng.normal(0, 1e-5, V.size)
    ids = np.repeat(np.arange(curves) * 7 % curves, points)  # ids not in order
    dark = np.isin(ids, np.arange(0, curves, 100))
    I[dark] = np.abs(I[dark])
    return pd.DataFrame({"curve": ids, "V": V, "I": I, "S": np.repeat(S, points)})


def test_local_cluster_fits_as_fit_many():
    table = synthetic_table(2000)
    expected = orvane.fit_many(table, threads=2).sort_index()
    assert (expected["error_kind"] == "NoIlluminatedQuadrant").sum() == 20
    ddf = dd.from_pandas(table, npartitions=8)
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        result = orvane.dask.fit_curves(ddf).compute()
    pd.testing.assert_frame_equal(result.sort_index(), expected, check_exact=True)


def test_curves_split_across_partitions_come_together():
    # Partitions of 15 rows cut through curves of 20; the options reach every task.
    table = synthetic_table(3, points=20)
    ddf = dd.from_pandas(table, npartitions=4, sort=False)
    assert ddf.npartitions == 4
    lazy = orvane.dask.fit_curves(ddf, Rs=1.0)
    result = lazy.compute(scheduler="sync")
    pd.testing.assert_series_equal(lazy.dtypes, result.dtypes)  # the meta is the result's
    pd.testing.assert_frame_equal(result.sort_index(),
                                  orvane.fit_many(table, Rs=1.0).sort_index(), check_exact=True)
    assert list(result["Rs"].fillna(1.0)) == [1.0] * 3 and result["error_kind"].notna().sum() == 1
    # The table and the options are checked before any task runs.
    with pytest.raises(ValueError, match="S is given both as a column and as an option"):
        orvane.dask.fit_curves(ddf, S=0.5)
