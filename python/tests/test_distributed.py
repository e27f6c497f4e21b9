"""grovelink_netharvest.distributed.cluster on a LocalCluster of three worker
processes against main1 (through cluster(..., folder=...)): the same result
and the same files, byte for byte, for every measure and for tied rows, and
when a worker is lost in the middle of a run."""

import os
import tempfile
import unittest
from pathlib import Path

import numpy as np

import support  # noqa: F401  (puts the package on the path)

import dask.array
from distributed import Client, LocalCluster, WorkerPlugin

from grovelink_netharvest import cluster
from grovelink_netharvest.distributed import cluster as distributed_cluster

CLUSTER = None
CLIENT = None


def setUpModule():
    global CLUSTER, CLIENT
    CLUSTER = LocalCluster(n_workers=3, processes=True, threads_per_worker=1, dashboard_address=None)
    CLIENT = Client(CLUSTER)


def tearDownModule():
    CLIENT.close()
    CLUSTER.close()


RESULT_FILES = ("data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")


def rows_of(kind, n, columns, seed):
    rng = np.random.default_rng(seed)
    if kind == "uniform":
        return rng.uniform(-10.0, 10.0, size=(n, columns))
    if kind == "integer":
        # Few values: many pairs at each distance, levels of many clusters.
        return rng.integers(0, 3, size=(n, columns)).astype(np.float64)
    if kind == "binary":
        return (rng.random((n, columns)) < 0.4).astype(np.float64)
    if kind == "identical":
        return np.full((n, columns), 2.5)
    if kind == "duplicated":
        # Groups of identical rows among distinct ones, and signed zeros.
        distinct = rng.integers(-2, 3, size=(n // 4 + 1, columns)).astype(np.float64)
        rows = distinct[rng.integers(0, len(distinct), size=n)]
        rows[rows == 0.0] = -0.0
        return rows
    if kind == "huge":
        # Squared sums past the largest double: distances of +infinity.
        return rng.choice([-1e200, 0.0, 1e200], size=(n, columns))
    raise ValueError(kind)


# n, columns, measure, rows, rows per block (None: the default).
JOBS = [
    (2, 3, "euclidean", "uniform", None),
    (3, 1, "euclidean", "integer", 1),
    (17, 4, "squared_euclidean", "uniform", 5),
    (40, 3, "euclidean", "identical", 7),
    (64, 2, "euclidean", "integer", 9),
    (120, 5, "squared_euclidean", "integer", 25),
    (150, 6, "simple_matching", "binary", 31),
    (150, 6, "russell_rao", "binary", 40),
    (200, 3, "simple_matching", "integer", None),
    (200, 3, "russell_rao", "identical", 60),
    (257, 2, "euclidean", "duplicated", 50),
    (1000, 10, "euclidean", "uniform", 180),
    (3000, 10, "euclidean", "uniform", None),
    (3000, 2, "squared_euclidean", "integer", 700),
]


class SameAsMain1Test(unittest.TestCase):
    def assert_same(self, rows, measure, block_rows, data=None, **settings):
        with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
            expected = cluster(rows, "single", measure, folder=theirs, **settings)
            result = distributed_cluster(rows if data is None else data, "single", measure, folder=ours,
                                         client=CLIENT, block_rows=block_rows, **settings)
            for name in RESULT_FILES:
                self.assertEqual((Path(ours) / name).read_bytes(), (Path(theirs) / name).read_bytes(), name)
        for name in ("merges", "heights", "schedule_heights", "leaf_order", "membership"):
            np.testing.assert_array_equal(getattr(result, name).view(np.uint8)
                                          if getattr(result, name).dtype == np.float64 else getattr(result, name),
                                          getattr(expected, name).view(np.uint8)
                                          if getattr(expected, name).dtype == np.float64 else getattr(expected, name),
                                          err_msg=name)
        for ours_part, theirs_part in zip(list(result.top_clusters) + list(result.dendrogram),
                                          list(expected.top_clusters) + list(expected.dendrogram)):
            np.testing.assert_array_equal(ours_part, theirs_part)
        self.assertEqual(repr(result), repr(expected))
        np.testing.assert_array_equal(result.linkage_matrix(), expected.linkage_matrix())

    def test_every_job_of_the_table(self):
        for seed, (n, columns, measure, kind, block_rows) in enumerate(JOBS):
            with self.subTest(n=n, columns=columns, measure=measure, rows=kind, block_rows=block_rows):
                self.assert_same(rows_of(kind, n, columns, seed), measure, block_rows,
                                 cluster_count=min(3, n - 1), top_count=min(n, 12))

    def test_rows_from_a_dask_array(self):
        rows = rows_of("integer", 500, 4, 99)
        self.assert_same(rows, "euclidean", 120, data=dask.array.from_array(rows, chunks=(77, 4)))

    def test_without_a_client_a_local_cluster_runs_the_call(self):
        rows = rows_of("integer", 60, 3, 5)
        expected = cluster(rows, "single")
        result = distributed_cluster(rows, "single")
        np.testing.assert_array_equal(result.merges, expected.merges)
        np.testing.assert_array_equal(result.heights, expected.heights)


class KillOnce(WorkerPlugin):
    """Ends its worker's process the first time any worker starts a task
    whose key begins with `prefix`; `marker` records that it happened."""

    name = "grovelink-kill-once"

    def __init__(self, prefix, marker):
        self.prefix = prefix
        self.marker = marker

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).startswith(self.prefix):
            return
        try:
            os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return
        os._exit(1)


class LostWorkerTest(unittest.TestCase):
    def test_a_worker_lost_in_the_middle_of_a_run_changes_nothing(self):
        rows = rows_of("integer", 600, 3, 11)
        expected = cluster(rows, "single")
        with tempfile.TemporaryDirectory() as scratch:
            marker = os.path.join(scratch, "killed")
            # The first task that joins block trees: by then every worker
            # holds blocks and trees, which are lost with it.
            CLIENT.register_worker_plugin(KillOnce("grovelink-join-", marker))
            result = distributed_cluster(rows, "single", client=CLIENT, block_rows=60)
            self.assertTrue(os.path.exists(marker), "no worker was ended")
        np.testing.assert_array_equal(result.merges, expected.merges)
        np.testing.assert_array_equal(result.heights, expected.heights)
        np.testing.assert_array_equal(result.leaf_order, expected.leaf_order)
        CLIENT.wait_for_workers(3, timeout=60)


class RefusedTest(unittest.TestCase):
    def test_other_methods_and_inputs_are_refused_by_name(self):
        rows = rows_of("uniform", 10, 2, 1)
        for method in ("complete", 3, "average"):
            with self.subTest(method=method), self.assertRaisesRegex(ValueError, r"^method: .*single linkage only"
                                                                               r".*grovelink_netharvest\.cluster"):
                distributed_cluster(rows, method, client=CLIENT)
        with self.assertRaisesRegex(ValueError, r"^input_kind: .*rows only"):
            distributed_cluster(rows[:, :1] @ rows[:1, :1].T, input_kind="distance_matrix", client=CLIENT)
        with self.assertRaisesRegex(ValueError, r"^block_rows"):
            distributed_cluster(rows, client=CLIENT, block_rows=0)
        with self.assertRaisesRegex(ValueError, r"^measure: unknown name"):
            distributed_cluster(rows, measure="cosine", client=CLIENT)
        # Distances past the largest double are refused as cluster() refuses
        # them, before any task runs.
        huge = rows_of("huge", 90, 3, 11)
        for run in (cluster, distributed_cluster):
            with self.subTest(run=run.__module__), self.assertRaisesRegex(ValueError, r"^data: "):
                run(huge, "single", client=CLIENT) if run is distributed_cluster else run(huge, "single")


if __name__ == "__main__":
    unittest.main()
