"""fit_many on a Dask cluster: orvane.dask.fit_curves(ddf, **options).

Dask schedules; this module only says what each task does. Each partition
of the long table is one task that runs orvane.fit_many on it, after the
rows have been moved so that every curve lies in one partition. The same
code runs on a LocalCluster and on a scheduler of many machines, each with
orvane installed (Client("tcp://host:8786")).
"""

import numpy as np

from . import fit_many

__all__ = ["fit_curves"]

# Each row's place in the table before the rows are moved: its partition and
# its position there, by which a curve's points are put back in order.
_PART, _ROW = "_orvane_partition", "_orvane_row"


def _number_rows(frame, partition_info=None):
    frame = frame.copy()
    frame[_PART] = partition_info["number"] if partition_info else 0
    frame[_ROW] = np.arange(len(frame), dtype=np.int64)
    return frame


def _fit_partition(frame, options):
    frame = frame.sort_values([_PART, _ROW], kind="stable").drop(columns=[_PART, _ROW])
    return fit_many(frame, **options)


def fit_curves(ddf, **options):
    """fit_many over a Dask DataFrame in fit_many's long format: a Dask DataFrame.

    ddf has the columns fit_many takes (curve, V, I and optionally sigma, S,
    T, Ns, Np, G); the options are fit_many's. The rows are shuffled on
    curve, so that each curve's points come into one partition, in their
    order in ddf; then each partition is one task running fit_many. Without
    `threads` a task fits on one thread: the cluster's workers give the
    parallelism. Nothing is computed until the result is, but the columns
    and the options are checked at once (fit_many's errors).

    The computed result has one row per curve, fit_many's index and columns,
    the rows grouped by partition rather than in the order of ddf: sorted on
    the index, it equals fit_many(ddf.compute(), **options) sorted the same
    way, bit for bit.
    """
    if "curve" not in ddf.columns:
        raise ValueError("fit_curves: the table has no column 'curve'")
    options = {"threads": 1, **options}
    # The result's columns and dtypes, from fit_many on the table's empty
    # frame: the table and the options are checked here, before any task.
    meta = fit_many(ddf._meta, **options)
    numbered = ddf.map_partitions(_number_rows, meta=_number_rows(ddf._meta, {"number": 0}))
    moved = numbered.shuffle("curve")
    return moved.map_partitions(_fit_partition, options, meta=meta, align_dataframes=False)
