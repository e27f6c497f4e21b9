"""cluster() and its result against the built grovelink library and scipy."""

import math
import tempfile
import unittest
from pathlib import Path

import numpy as np
import scipy.cluster.hierarchy as hierarchy
from scipy.spatial.distance import pdist, squareform

from support import EXAMPLES, inside, run_metafile, write_grovelink_job

from grovelink_netharvest import cluster
from grovelink_netharvest.library import read_result_lines

POINTS = np.loadtxt(EXAMPLES / "grovelink" / "points.txt")


def tie_free_rows(seed, n, columns=3):
    """Random rows whose distances, and so merge heights, differ clearly."""
    return np.random.default_rng(seed).uniform(-10.0, 10.0, size=(n, columns))


class BadArgumentsTest(unittest.TestCase):
    def test_every_argument_is_checked_before_main1(self):
        square = squareform(pdist(POINTS[:4]))
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        long_folder = Path(scratch.name) / ("f" * 250)  # the result paths do not fit a metafile line
        long_folder.mkdir()
        cases = [
            # (arguments, keyword arguments, exception, words of its message)
            (([[1, 2], [3]],), {}, ValueError, "data: ragged rows"),
            (([[1.0], [float("nan")]],), {}, ValueError, "data: nan at row 1, column 0"),
            (([[1.0], [-math.inf]],), {}, ValueError, "data: -inf at row 1, column 0"),
            ((np.array([0.5, np.inf, 1.0]),), {}, ValueError, "data: inf at position 1"),
            (([[1.0, 2.0]],), {}, ValueError, "at least two objects, got 1"),
            ((np.zeros((65537, 1)),), {}, ValueError, "data: 65537 objects; the library accepts at most 65536"),
            (([],), {}, ValueError, "data: empty (shape (0,)); clustering needs at least two objects"),
            ((np.zeros((0, 3)),), {}, ValueError, "data: empty (shape (0, 3))"),
            ((np.zeros((3, 0)),), {}, ValueError, "data: the rows hold no values"),
            ((np.zeros((2, 2, 2)),), {}, ValueError, "must be a 2-D array, got shape (2, 2, 2)"),
            ((np.arange(4.0),), {}, ValueError, "4 condensed distances is not n(n - 1)/2"),
            ((np.arange(3.0),), {"input_kind": "rows"}, ValueError, "one variable per object is shape (n, 1)"),
            ((np.zeros((3, 4)),), {"input_kind": "distance_matrix"}, ValueError, "must be square, got shape (3, 4)"),
            ((np.arange(6.0),), {"input_kind": "distance_matrix"}, ValueError, "must be a 2-D array"),
            ((square,), {"input_kind": "distance"}, ValueError, "input_kind: unknown name 'distance'"),
            ((square,), {"input_kind": 3}, ValueError, "input_kind: code 3 is not one of 0 to 2"),
            ((square,), {"input_kind": "distance_matrix", "measure": "euclidean"}, ValueError,
             "measure: applies to rows only"),
            ((POINTS,), {"method": "ward"}, ValueError, "method: unknown name 'ward'; use one of single, complete"),
            ((POINTS,), {"method": 5}, ValueError, "method: code 5 is not one of 0 to 4"),
            ((POINTS,), {"method": 1.0}, TypeError, "method must be a name or an integer code, not float"),
            ((POINTS,), {"method": True}, TypeError, "method must be a name or an integer code, not bool"),
            ((POINTS,), {"measure": "cityblock"}, ValueError, "measure: unknown name 'cityblock'"),
            ((POINTS,), {"measure": 4}, ValueError, "measure: code 4 is not one of 0 to 3"),
            ((POINTS,), {"cluster_count": 0}, ValueError, "cluster_count must be from 1 to 11, not 0"),
            ((POINTS,), {"cluster_count": 12}, ValueError, "cluster_count must be from 1 to 11, not 12"),
            ((POINTS,), {"cluster_count": 2.5}, TypeError, "cluster_count must be an integer, not float"),
            ((POINTS,), {"top_count": 0}, ValueError, "top_count must be from 1 to 12, not 0"),
            ((POINTS,), {"top_count": 13}, ValueError, "top_count must be from 1 to 12, not 13"),
            ((POINTS,), {"top_count": "4"}, TypeError, "top_count must be an integer, not str"),
            (("1 2 3",), {}, TypeError, "data must be an array or a sequence of numbers, not str"),
            (([["a", "b"], ["c", "d"]],), {}, TypeError, "data must hold numbers only"),
            ((np.array([[1j], [2j]]),), {}, TypeError, "not complex ones"),
            ((5,), {}, TypeError, "data must be an array or a sequence of numbers, not int"),
            ((POINTS,), {"library": "/no/such/libgrovelink.so"}, FileNotFoundError,
             "/no/such/libgrovelink.so (given as library)"),
            ((POINTS,), {"folder": "/no/such/folder"}, ValueError, "folder: no such folder"),
            ((POINTS,), {"folder": long_folder}, ValueError, "folder: the path is"),
        ]
        for arguments, keywords, exception, message in cases:
            with self.subTest(message=message), self.assertRaises(exception) as raised:
                cluster(*arguments, **keywords)
            self.assertIn(message, str(raised.exception))

    def test_library_not_found_lists_every_path_tried(self):
        import os
        from unittest import mock
        with tempfile.TemporaryDirectory() as empty, inside(empty), \
                mock.patch.dict(os.environ, {"GROVELINK_LIBRARY": ""}), \
                mock.patch("grovelink_netharvest.library.checkout_root", return_value=None), \
                self.assertRaises(FileNotFoundError) as raised:
            cluster(POINTS)
        message = str(raised.exception)
        for tried in ("$GROVELINK_LIBRARY is not set", f"{empty}/build/grovelink/libgrovelink.so",
                      f"{empty}/build-demo/grovelink/libgrovelink.so"):
            self.assertIn(tried, message)


class InputFormsTest(unittest.TestCase):
    def assert_same_result(self, first, second):
        for field in ("merges", "heights", "leaf_order", "membership", "dendrogram"):
            np.testing.assert_array_equal(getattr(first, field), getattr(second, field), err_msg=field)
        self.assertEqual(len(first.top_clusters), len(second.top_clusters))
        for a, b in zip(first.top_clusters, second.top_clusters):
            np.testing.assert_array_equal(a, b)

    def test_numpy_arrays_and_lists_give_the_same_result(self):
        rows = tie_free_rows(1, 25)
        for method in range(5):
            with self.subTest(method=method):
                self.assert_same_result(cluster(rows, method, cluster_count=4),
                                        cluster(rows.tolist(), method, cluster_count=4))
        self.assert_same_result(cluster(pdist(rows), "complete"), cluster(list(pdist(rows)), "complete"))
        self.assert_same_result(cluster(np.array([[0], [10], [1]], dtype=np.int32), "single"),
                                cluster([(0,), (10,), (1,)], "single"))

    def test_rows_square_and_condensed_distances_agree(self):
        rows = tie_free_rows(2, 30)
        distances = pdist(rows)
        by_rows = cluster(rows, "average", cluster_count=5)
        self.assert_same_result(by_rows, cluster(distances, "average", cluster_count=5))
        self.assert_same_result(by_rows, cluster(squareform(distances), "average", cluster_count=5,
                                                 input_kind="distance_matrix"))
        self.assert_same_result(by_rows, cluster(1.0 - squareform(distances), "average", cluster_count=5,
                                                 input_kind="similarity_matrix"))

    def test_names_and_codes_run_the_same_job(self):
        rows = tie_free_rows(3, 15)
        binary = (rows > 0).astype(float)
        pairs = [(rows, {"method": "single"}, {"method": 0}),
                 (rows, {"method": "Average-Within Groups"}, {"method": 2}),
                 (rows, {"method": "average"}, {"method": "average_between_groups"}),
                 (rows, {"method": "merged_cluster_dispersion", "measure": "sqeuclidean"},
                  {"method": 4, "measure": 1}),
                 (binary, {"measure": "simple_matching"}, {"measure": 2}),
                 (binary, {"measure": "russellrao"}, {"measure": "russell_rao"})]
        for data, by_name, by_code in pairs:
            with self.subTest(by_name=by_name):
                self.assert_same_result(cluster(data, **by_name), cluster(data, **by_code))
        # Names really choose: complete and single linkage differ on these rows.
        self.assertFalse(np.array_equal(cluster(rows, "single").heights, cluster(rows, "complete").heights))

    def test_the_worked_example(self):
        result = cluster([[0], [10], [1]], "single", cluster_count=2)
        np.testing.assert_array_equal(result.merges, [[1, 3], [1, 2]])
        np.testing.assert_array_equal(result.heights, [1.0, 9.0])
        np.testing.assert_array_equal(result.leaf_order, [1, 3, 2])
        np.testing.assert_array_equal(result.membership, [1, 2, 1])
        np.testing.assert_array_equal(result.dendrogram[1], [[1.5, 1.0], [1.5, 9.0], [3.0, 9.0], [3.0, 0.0]])


class ScipyTest(unittest.TestCase):
    def test_linkage_matrix_matches_scipy_on_tie_free_data(self):
        methods = {"single": "single", "complete": "complete", "average_between_groups": "average"}
        for seed, n in ((4, 2), (5, 3), (6, 40), (7, 120)):
            rows = tie_free_rows(seed, n)
            for ours, theirs in methods.items():
                for measure in ("euclidean", "sqeuclidean"):
                    with self.subTest(n=n, method=ours, measure=measure):
                        matrix = cluster(rows, ours, measure).linkage_matrix()
                        expected = hierarchy.linkage(pdist(rows, measure), theirs)
                        self.assertTrue(hierarchy.is_valid_linkage(matrix, throw=True))
                        np.testing.assert_array_equal(np.sort(matrix[:, :2], axis=1),
                                                      np.sort(expected[:, :2], axis=1))
                        np.testing.assert_array_equal(matrix[:, 3], expected[:, 3])
                        # Six decimals: within half a unit of the sixth, plus the double's own rounding.
                        np.testing.assert_allclose(matrix[:, 2], expected[:, 2], rtol=1e-12, atol=5e-7 + 1e-9)

    def test_scipy_tools_take_the_linkage_matrix(self):
        result = cluster(POINTS, "average", cluster_count=3)
        matrix = result.linkage_matrix()
        tree = hierarchy.dendrogram(matrix, no_plot=True)
        self.assertEqual(sorted(tree["leaves"]), list(range(12)))
        # fcluster numbers clusters differently; the partition is the same.
        theirs = hierarchy.fcluster(matrix, 3, criterion="maxclust")
        self.assertEqual(len(set(zip(theirs, result.membership))), 3)


class CutTest(unittest.TestCase):
    def test_cut_equals_the_membership_main1_writes(self):
        cases = [("average_between_groups", tie_free_rows(8, 30)),
                 ("single", np.round(tie_free_rows(9, 30)))]  # rounded rows: ties in the merge search
        for method, rows in cases:
            result = cluster(rows, method)
            for k in (1, 2, 3, 7, 15, 29):
                with self.subTest(method=method, k=k), tempfile.TemporaryDirectory() as folder:
                    data = "\n".join(" ".join(repr(value) for value in row) for row in rows.tolist())
                    write_grovelink_job(folder, data, [0, 30, 3, 0, result.method, k, 2])
                    self.assertEqual(run_metafile("grovelink", folder), 0)
                    written = [int(line) for line in read_result_lines(Path(folder) / "membership.txt")]
                    np.testing.assert_array_equal(result.cut(k), written)
        np.testing.assert_array_equal(result.cut(30), np.arange(1, 31))
        for bad, exception in ((0, ValueError), (31, ValueError), (2.0, TypeError)):
            with self.assertRaises(exception) as raised:
                result.cut(bad)
            self.assertIn("cluster_count", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
