"""cluster() and its result against the built grovelink library and scipy."""

import io
import math
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import warnings
from pathlib import Path
from unittest import mock

import numpy as np
import pandas
import scipy.cluster.hierarchy as hierarchy
from scipy import sparse
from scipy.spatial.distance import pdist, squareform

from support import EXAMPLES, PYTHON_FOLDER, inside, run_metafile, wait_for_file, write_grovelink_job

from grovelink_netharvest import ClusterWarning, FolderInUse, LibraryNotLoaded, Main1Failed, cluster, progress, read_job
from grovelink_netharvest.data_file import write_data_file
from grovelink_netharvest.dendrogram import ABOVE_CUT
from grovelink_netharvest.grovelink import _distances_of
from grovelink_netharvest.heights import _compiled_heights, full_heights
from grovelink_netharvest.library import companion_for, find_library, read_result_lines

POINTS = np.loadtxt(EXAMPLES / "grovelink" / "points.txt")


def tie_free_rows(seed, n, columns=3):
    """Random rows whose distances, and so merge heights, differ clearly."""
    return np.random.default_rng(seed).uniform(-10.0, 10.0, size=(n, columns))


class BadArgumentsTest(unittest.TestCase):
    def test_every_argument_is_checked_before_main1(self):
        square = squareform(pdist(POINTS[:4]))
        asymmetric = np.array([[1.0, 0.5, 0.75], [0.5, 1.0, 0.5], [0.25, 0.5, 1.0]])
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
            ((np.zeros((65537, 1)),), {}, ValueError,
             "data: 65537 objects; grovelink holds a table of the distances of at most 65536 objects"),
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
            (([["a", "b"], ["c", "d"]],), {}, TypeError, "data: 'a' (str) at row 0, column 0"),
            ((np.array([[1j], [2j]]),), {}, TypeError, "not complex ones"),
            ((5,), {}, TypeError, "data must be an array or a sequence of numbers, not int"),
            ((POINTS,), {"library": "/no/such/libgrovelink.so"}, FileNotFoundError,
             "/no/such/libgrovelink.so (given as library)"),
            ((POINTS,), {"folder": "/no/such/folder"}, ValueError, "folder: no such folder"),
            ((POINTS,), {"folder": long_folder}, ValueError, "folder: the path is"),
            ((POINTS,), {"folder": "/proc"}, ValueError, "folder: cannot write the job's files in '/proc'"),
            ((POINTS,), {"library": "/etc/passwd"}, LibraryNotLoaded,
             "library: cannot load '/etc/passwd' as the grovelink library"),
            ((POINTS,), {"library": companion_library()}, LibraryNotLoaded, "exports no main1"),
            ((POINTS,), {"library": 7}, TypeError, "library must be a path, not int"),
            ((POINTS,), {"measure": "euclidean", "metric": "euclidean"}, TypeError,
             "measure and metric name the same setting"),
            ((POINTS,), {"metric": "cityblock"}, ValueError, "metric: unknown name 'cityblock'"),
            ((POINTS,), {"metric": lambda u, v: 0.0}, TypeError, "metric: a function cannot be given"),
            ((square,), {"input_kind": "distance_matrix", "metric": 0}, ValueError, "metric: applies to rows only"),
            ((square,), {"input_kind": "distance_matrix", "triangle": "upper"}, ValueError,
             "triangle: 'upper' is not 'lower' or None"),
            ((POINTS,), {"triangle": "lower"}, ValueError, "triangle: applies to a distance or similarity matrix"),
            ((np.triu(square),), {"input_kind": "distance_matrix"}, ValueError,
             "data: only the part above the diagonal of the distance matrix holds values; the library reads "
             "only the part below the diagonal"),
            ((asymmetric,), {"input_kind": "similarity_matrix"}, ValueError,
             "data: the similarity matrix is not symmetric: row 2, column 0 holds 0.25 but row 0, column 2 holds "
             "0.75; the library reads only the part below the diagonal"),
            ((pandas.DataFrame({"x": [1.0, 2.0], "name": ["a", "b"]}),), {}, TypeError,
             "data: column 'name' holds 'a' (str) in row 0; every value must be a number"),
            (([[1.0, None], [2.0, 3.0]],), {}, TypeError, "data: None (NoneType) at row 0, column 1"),
            ((sparse.csr_matrix(POINTS),), {}, TypeError, "data: a sparse matrix (csr_matrix) is not taken"),
            ((sparse.coo_matrix(squareform(pdist(POINTS))),), {"input_kind": "distance_matrix"}, TypeError,
             "pass data.toarray()"),
            ((memoryview(np.zeros((2, 2, 2))),), {}, ValueError, "data: rows must be a 2-D array, got shape (2, 2, 2)"),
            ((memoryview(np.array([["a"], ["b"]])),), {}, TypeError, "data: 'a' (str) at row 0, column 0"),
            ((bytearray(b"12"),), {}, TypeError, "data must be an array or a sequence of numbers, not bytearray"),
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


    def test_the_library_decides_what_only_its_plan_can_tell(self):
        # Single linkage on rows holds no distance table, so the package
        # hands 70,000 rows to main1 (here one that returns -1 at once);
        # any other method is refused before the data is written.
        rows = np.zeros((70000, 2))
        with tempfile.TemporaryDirectory() as folder:
            gate = Path(folder) / "gate"
            gate.touch()
            with mock.patch.dict(os.environ, {"BLOCKING_MAIN1_GATE": str(gate)}):
                with self.assertRaises(Main1Failed):
                    cluster(rows, "single", library=os.environ["BLOCKING_MAIN1_LIBRARY"])
                with self.assertRaises(ValueError) as raised:
                    cluster(rows, "complete", library=os.environ["BLOCKING_MAIN1_LIBRARY"])
        self.assertIn("at most 65536 objects", str(raised.exception))
        # Without the companion library the library itself refuses, and
        # the error says what it may refuse.
        with mock.patch("grovelink_netharvest.grovelink.companion_for", return_value=None), \
                self.assertRaises(Main1Failed) as failed:
            cluster(np.zeros((65537, 1)))
        self.assertEqual(failed.exception.status, -1)
        self.assertIn("more objects than its distance table holds", str(failed.exception))

    def test_a_distance_matrix_given_as_rows_warns(self):
        distances = squareform(pdist(POINTS))
        with self.assertWarns(ClusterWarning) as warned:
            as_rows = cluster(distances)
        self.assertIn("pass input_kind='distance_matrix'", str(warned.warning))
        self.assertEqual(as_rows.input_kind, 0)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            cluster(distances, input_kind="rows")
            cluster(distances + np.eye(12))  # not hollow: rows as the caller means them
            cluster(distances, input_kind="distance_matrix")

    def test_the_lower_triangle_when_asked_for(self):
        distances = squareform(pdist(POINTS))
        lower_only = np.tril(distances)
        lower_only[0, 5] = 99.0  # above the diagonal: passed over
        asked = cluster(lower_only, "average", input_kind="distance_matrix", triangle="lower")
        InputFormsTest.assert_same_result(self, asked, cluster(distances, "average", input_kind="distance_matrix"))


def companion_library():
    return Path(os.environ["GROVELINK_LIBRARY"]).parent.parent / "python" / "companion" / "libpython_companion.so"


class InputFormsTest(unittest.TestCase):
    def assert_same_result(self, first, second):
        for field in ("merges", "schedule_heights", "leaf_order", "membership", "dendrogram"):
            np.testing.assert_array_equal(getattr(first, field), getattr(second, field), err_msg=field)
        # Distances formed by others (scipy's pdist) may differ in their last bit.
        np.testing.assert_allclose(first.heights, second.heights, rtol=1e-14, atol=0)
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
        # A buffer in any number of dimensions is an array already.
        self.assert_same_result(cluster(memoryview(rows), "average"), cluster(rows, "average"))
        self.assert_same_result(cluster(memoryview(pdist(rows)), "average"), cluster(pdist(rows), "average"))

    def test_rows_square_and_condensed_distances_agree(self):
        rows = tie_free_rows(2, 30)
        distances = pdist(rows)
        by_rows = cluster(rows, "average", cluster_count=5)
        self.assert_same_result(by_rows, cluster(distances, "average", cluster_count=5))
        self.assert_same_result(by_rows, cluster(squareform(distances), "average", cluster_count=5,
                                                 input_kind="distance_matrix"))
        self.assert_same_result(by_rows, cluster(1.0 - squareform(distances), "average", cluster_count=5,
                                                 input_kind="similarity_matrix"))

    def test_data_frames_and_metric(self):
        rows = tie_free_rows(3, 15)
        frame = pandas.DataFrame(rows, columns=["a", "b", "c"])
        self.assert_same_result(cluster(frame, "complete"), cluster(rows, "complete"))
        self.assert_same_result(cluster(rows, metric="sqeuclidean"), cluster(rows, measure="squared_euclidean"))

    def test_both_data_file_writers_give_the_same_numbers(self):
        # The companion writes with std::to_chars, Python with repr: the
        # texts may differ (1.2345678901234568e+17 against
        # 123456789012345680), the doubles read back may not.
        special = [0.1, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e16, 123456789012345678.0,
                   1e-05, 3.0, -2.5e-7]
        rows = np.array(special * 2).reshape(10, 2)
        square = squareform(pdist(tie_free_rows(4, 7)))
        companion = companion_for(find_library("grovelink"))
        self.assertIsNotNone(companion)
        for kind, array, n in (("rows", rows, 10), ("distance_matrix", square, 7),
                               ("condensed_distances", pdist(tie_free_rows(4, 7)), 7),
                               ("condensed_distances", np.array(special[:6]), 4)):
            with self.subTest(kind=kind, n=n), tempfile.TemporaryDirectory() as folder:
                texts = []
                for name, writer in (("compiled.txt", companion), ("python.txt", None)):
                    write_data_file(Path(folder) / name, kind, array, n, writer)
                    texts.append((Path(folder) / name).read_text())
                numbers = [np.array([float(token) for token in text.split()]) for text in texts]
                self.assertEqual(len(texts[0].splitlines()), n)
                np.testing.assert_array_equal(numbers[0].view(np.int64), numbers[1].view(np.int64))
                # Of a matrix the part below the diagonal, and 0 elsewhere.
                matrix = array if kind != "condensed_distances" else squareform(array, checks=False)
                expected = array.ravel() if kind == "rows" else np.tril(matrix, -1).ravel()
                np.testing.assert_array_equal(numbers[0].view(np.int64), expected.view(np.int64))

    def test_distances_in_memory_give_the_data_files_result(self):
        # In a folder of its own the package hands distances to the library
        # in memory; in the caller's folder it writes the data file, which
        # main1 reads: the same doubles, so the same result to the bit.
        # Ties, both zeros and a subnormal among the distances.
        distances = np.round(pdist(tie_free_rows(8, 25)), 0)
        distances[[3, 40, 77]] = [-0.0, 0.0, 5e-324]
        square = squareform(distances)
        forms = (("condensed_distances", distances), ("distance_matrix", square),
                 ("similarity_matrix", 1.0 - square))
        for (kind, array), method in [(form, method) for form in forms for method in range(5)]:
            with self.subTest(kind=kind, method=method), tempfile.TemporaryDirectory() as folder:
                from_file = cluster(array, method, input_kind=kind, cluster_count=4, folder=folder)
                self.assertTrue((Path(folder) / "data.txt").is_file())
                with mock.patch("grovelink_netharvest.grovelink.write_data_file",
                                side_effect=AssertionError("a data file was written")):
                    in_memory = cluster(array, method, input_kind=kind, cluster_count=4)
                self.assert_same_result(in_memory, from_file)
                np.testing.assert_array_equal(in_memory.heights.view(np.int64), from_file.heights.view(np.int64))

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
                        # Full precision: scipy's distances and sums may differ in their last bits.
                        np.testing.assert_allclose(matrix[:, 2], expected[:, 2], rtol=1e-12, atol=0)

    def test_scipy_tools_take_the_linkage_matrix(self):
        result = cluster(POINTS, "average", cluster_count=3)
        matrix = result.linkage_matrix()
        tree = hierarchy.dendrogram(matrix, no_plot=True)
        self.assertEqual(sorted(tree["leaves"]), list(range(12)))
        # fcluster numbers clusters differently; the partition is the same.
        theirs = hierarchy.fcluster(matrix, 3, criterion="maxclust")
        self.assertEqual(len(set(zip(theirs, result.membership))), 3)


    def test_fcluster_agrees_with_cut_and_scipy_at_any_scale(self):
        # At 1e-5 the schedule file's six decimals leave a handful of
        # distinct heights, and fcluster went wrong on them.
        for scale in (1e-5, 1.0, 1e5):
            rows = tie_free_rows(10, 60) * scale
            for ours, theirs in (("single", "single"), ("complete", "complete"), ("average", "average")):
                result = cluster(rows, ours)
                matrix = result.linkage_matrix()
                scipy_matrix = hierarchy.linkage(rows, theirs)
                for k in (2, 5, 9, 30):
                    with self.subTest(scale=scale, method=ours, k=k):
                        expected = result.cut(k)
                        # Any threshold between the merge that leaves k clusters and the next.
                        threshold = (result.heights[-k] + result.heights[-k + 1]) / 2
                        for partition in (hierarchy.fcluster(matrix, k, criterion="maxclust"),
                                          hierarchy.fcluster(scipy_matrix, k, criterion="maxclust"),
                                          hierarchy.fcluster(matrix, threshold, criterion="distance")):
                            assert_same_partition(self, partition, expected)


def assert_same_partition(test, first, second):
    """The same groups of objects, whatever the clusters' numbers."""
    pairs = set(zip(np.asarray(first).tolist(), np.asarray(second).tolist()))
    test.assertEqual(len(pairs), len(set(np.asarray(first).tolist())))
    test.assertEqual(len(pairs), len(set(np.asarray(second).tolist())))


def literal_heights(merges, method, distance):
    """Each merge's criterion value as the definition reads, one term after
    another in the members' joining order: the reference for the heights."""
    members = {obj: [obj] for obj in range(1, len(merges) + 2)}

    def within(objects):
        total = 0.0
        for p in range(len(objects)):
            for q in range(p + 1, len(objects)):
                total += distance(objects[p], objects[q])
        return total

    heights = []
    for receiving, absorbed in merges:
        a, b = members[receiving], members.pop(absorbed)
        cross = [distance(x, y) for x in a for y in b]
        if method == 0:
            heights.append(min(cross))
        elif method == 1:
            heights.append(max(cross))
        elif method == 3:
            total = 0.0
            for value in cross:
                total += value
            heights.append(total / (len(a) * len(b)))
        elif method == 4:
            heights.append(within(a + b) / len(a + b))
        else:
            total = within(b) / len(b) * len(b) + within(a) / len(a) * len(a)
            for value in cross:
                total += value
            heights.append((total + total) / (len(a + b) * (len(a + b) - 1)))
        members[receiving] = a + b
    return np.array(heights)


class FullPrecisionTest(unittest.TestCase):
    def test_heights_follow_each_method_definition(self):
        # 60 objects: the late merges join blocks of hundreds of pairs, whose
        # extremes are found from estimates, then measured exactly.
        rows = tie_free_rows(11, 60)
        binary = (rows > 2.0).astype(float)
        tied = np.round(rows / 4.0)  # integers: many equal distances
        far = rows + 1e6  # far from the origin: the estimates' rounding is large

        def distance_of(data, measure):
            def distance(x, y):
                u, v = data[x - 1].tolist(), data[y - 1].tolist()
                if measure in (2, 3):
                    both = sum(1 for s, t in zip(u, v) if s != 0 and t != 0)
                    neither = sum(1 for s, t in zip(u, v) if s == 0 and t == 0)
                    return 1.0 - (both + neither if measure == 2 else both) / len(u)
                total = 0.0
                for s, t in zip(u, v):
                    total += (s - t) * (s - t)
                return math.sqrt(total) if measure == 0 else total
            return distance

        cases = ([(rows, method, 0) for method in range(5)] + [(rows, 3, 1), (binary, 3, 2), (binary, 1, 3)] +
                 [(data, method, measure) for data in (tied, far) for method in (0, 1) for measure in (0, 1)])
        for data, method, measure in cases:
            with self.subTest(method=method, measure=measure):
                result = cluster(data, method, measure)
                expected = literal_heights(result.merges.tolist(), method, distance_of(data, measure))
                if method in (0, 1, 3):
                    # The library's own values, bit for bit.
                    np.testing.assert_array_equal(result.heights, expected)
                    np.testing.assert_array_equal(result.schedule_heights,
                                                  [float(f"{height:.6f}") for height in expected])
                else:
                    # Within-sums carried from merge to merge: to their rounding.
                    np.testing.assert_allclose(result.heights, expected, rtol=1e-13, atol=0)
                    np.testing.assert_allclose(result.schedule_heights, expected, rtol=0, atol=5e-7 + 1e-12)

    def test_every_input_form_and_read_job(self):
        rows = tie_free_rows(12, 20)
        distances = squareform(pdist(rows))
        for data, input_kind in ((pdist(rows), None), (distances, "distance_matrix"),
                                 (1.0 - distances, "similarity_matrix")):
            with self.subTest(input_kind=input_kind), tempfile.TemporaryDirectory() as folder:
                result = cluster(data, "average", input_kind=input_kind, folder=folder)
                matrix = squareform(data) if data.ndim == 1 else data
                def distance(x, y, matrix=matrix):
                    value = matrix[max(x, y) - 1, min(x, y) - 1]
                    return 1.0 - value if input_kind == "similarity_matrix" else value
                np.testing.assert_array_equal(result.heights, literal_heights(result.merges.tolist(), 3, distance))
                # From the job's own files, with its data file.
                with inside(folder):
                    np.testing.assert_array_equal(read_job("job.meta").heights, result.heights)


    def test_compiled_heights_over_given_distances_are_numpys(self):
        # The companion library's heights for single, complete and average
        # linkage over given distances, against heights.py's own, bit for
        # bit: 1,600 objects with many equal distances, so that the late
        # merges are gathered in pieces over several rounds.
        companion = companion_for(find_library("grovelink"))
        self.assertIsNotNone(companion)
        rows = np.round(np.random.default_rng(5).uniform(0, 6, size=(1600, 2)))
        condensed = pdist(rows)
        matrix = squareform(condensed)
        lower = np.tril(matrix) + np.triu(np.full_like(matrix, 7.5), 1)  # the part above is passed over
        forms = [(condensed, None, None), (matrix, "distance_matrix", None), (lower, "distance_matrix", "lower"),
                 (1.0 - matrix, "similarity_matrix", None)]
        for data, input_kind, triangle in forms:
            for method in ("single", "complete", "average"):
                with self.subTest(input_kind=input_kind, triangle=triangle, method=method):
                    result = cluster(data, method, input_kind=input_kind, triangle=triangle)
                    kind = "condensed_distances" if input_kind is None else input_kind
                    distances = _distances_of(kind, data, len(rows), 0, same_triangles=triangle is None)
                    expected = full_heights(result.merges, result.method, distances)
                    np.testing.assert_array_equal(result.heights.view(np.uint64), expected.view(np.uint64))
        # Merges that are not a run's are left to heights.py.
        distances = _distances_of("condensed_distances", condensed, len(rows), 0)
        bad = np.ones((len(rows) - 1, 2), dtype=np.int64)
        self.assertIsNone(_compiled_heights(bad, 0, distances, companion))


class InMemoryTest(unittest.TestCase):
    """The job runs in the companion library on the numbers in memory and
    its results come back as arrays: they must be what main1's result files
    give when read back, bit for bit."""

    def assert_identical(self, ours, theirs):
        for field in ("merges", "leaf_order", "membership"):
            np.testing.assert_array_equal(getattr(ours, field), getattr(theirs, field), err_msg=field)
        for field in ("heights", "schedule_heights", "dendrogram"):
            self.assertEqual(getattr(ours, field).shape, getattr(theirs, field).shape, field)
            np.testing.assert_array_equal(getattr(ours, field).view(np.int64), getattr(theirs, field).view(np.int64),
                                          err_msg=field)
        self.assertEqual(len(ours.top_clusters), len(theirs.top_clusters))
        for a, b in zip(ours.top_clusters, theirs.top_clusters):
            np.testing.assert_array_equal(a, b)

    def test_results_are_main1s_files_read_back(self):
        # Every method on rows (each measure), tied rows, distances with
        # ties, both zeros and a subnormal, and similarities; counts at
        # their ends. main1 reads the data file Python writes, and read_job
        # reads its files back with heights.py's heights.
        n = 25
        rows = tie_free_rows(21, n)
        binary = (rows > 1.0).astype(float)
        distances = np.round(pdist(tie_free_rows(22, n)), 0)
        distances[[3, 40, 77]] = [-0.0, 0.0, 5e-324]
        inputs = [("rows", rows, 0), ("rows", np.round(rows / 3.0), 1), ("rows", binary, 2), ("rows", binary, 3),
                  ("condensed_distances", distances, None),
                  ("similarity_matrix", 1.0 - squareform(distances), None)]
        counts = [(2, n), (1, 1), (n - 1, 2), (3, 7)]
        for (kind, data, measure), method, (clusters, top) in [(i, m, c) for i in inputs for m in range(5)
                                                               for c in counts]:
            with self.subTest(kind=kind, measure=measure, method=method, clusters=clusters, top=top), \
                    tempfile.TemporaryDirectory() as folder:
                with mock.patch("grovelink_netharvest.grovelink.write_metafile",
                                side_effect=AssertionError("a file was written")):
                    ours = cluster(data, method, measure, clusters, top, input_kind=kind)
                code = {"rows": 0, "similarity_matrix": 1}.get(kind, 2)
                write_data_file(Path(folder) / "data.txt", kind, data, n, None)
                names = ["data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"]
                settings = [code, n, data.shape[1] if kind == "rows" else n, measure or 0, method, clusters, top]
                (Path(folder) / "job.meta").write_text("\n".join(names + [str(value) for value in settings]) + "\n")
                self.assertEqual(run_metafile("grovelink", folder), 0)
                with inside(folder):
                    theirs = read_job("job.meta")
                self.assert_identical(ours, theirs)

    def test_a_folder_gets_main1s_files_byte_for_byte(self):
        names = ("membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")
        for data, method in ((tie_free_rows(23, 40), "single"), (pdist(tie_free_rows(24, 40)), "average"),
                             (np.round(tie_free_rows(25, 40)), "complete")):
            with self.subTest(method=method), tempfile.TemporaryDirectory() as folder:
                ours = cluster(data, method, cluster_count=4, top_count=9, folder=folder)
                written = [(Path(folder) / name).read_bytes() for name in names]
                for name in names:
                    (Path(folder) / name).unlink()
                self.assertEqual(run_metafile("grovelink", folder), 0)
                self.assertEqual(written, [(Path(folder) / name).read_bytes() for name in names])
                with inside(folder):
                    self.assert_identical(ours, read_job("job.meta"))

    def test_distances_that_overflow_are_refused(self):
        # Every squared distance of these rows overflows a double: the run
        # would merge at infinite heights. scipy refuses such distances too.
        for data, measure in ((np.array([[3e200], [0.0], [1e200]]), "euclidean"),
                              (np.array([[0.0, 1e300], [0.0, -1e300], [1.0, 1.0]]), "sqeuclidean")):
            with self.subTest(measure=measure), self.assertRaises(ValueError) as raised:
                cluster(data, "single", measure)
            self.assertIn("data: the", str(raised.exception))
            self.assertIn("rows 0 and 1 is not finite", str(raised.exception))
        # Large but finite distances, past the quick bound: measured, and run.
        np.testing.assert_array_equal(cluster(np.array([[1e154], [0.0], [2.0]]), "single").heights, [2.0, 1e154 - 2.0])
        # The matching measures count columns: any finite value will do.
        cluster(np.array([[3e200], [0.0], [1e200]]), "single", "simple_matching")


class PlotTest(unittest.TestCase):
    def test_axes_labels_and_contracted_clusters(self):
        import matplotlib
        matplotlib.use("Agg")
        from matplotlib.figure import Figure
        result = cluster(POINTS, "average", cluster_count=3, top_count=4)
        axes = Figure().subplots()
        self.assertIs(result.plot(ax=axes), axes)
        # A link of a contracted cluster starts where the cluster was formed:
        # top-level cluster 1 (objects 1 to 4) at its third merge's height.
        links = [line.get_ydata() for line in axes.lines if len(line.get_ydata()) == 4]
        starts = sorted(float(link[0]) for link in links) + sorted(float(link[3]) for link in links)
        formed = result.heights[np.flatnonzero(result.merges[:, 0] == 1)[2]]
        self.assertIn(formed, starts)
        self.assertNotIn(0.0, [float(link[0]) for link in links])
        whole = cluster(POINTS, "average", cluster_count=3)
        axes = Figure().subplots()
        whole.plot(ax=axes, labels=[f"p{i}" for i in range(1, 13)])
        self.assertEqual(sorted(tick.get_text() for tick in axes.get_xticklabels()),
                         sorted(f"p{i}" for i in range(1, 13)))
        with self.assertRaises(ValueError) as raised:
            whole.plot(ax=axes, labels=["a", "b"])
        self.assertIn("labels: 2 names for 12 objects", str(raised.exception))


class InterruptTest(unittest.TestCase):
    def test_ctrl_c_reaches_the_caller_while_main1_runs(self):
        # main1 here returns only once the caller, having caught the
        # interrupt, opens the gate: so the interrupt came while it ran. The
        # scratch folder is removed after main1 has returned.
        script = (
            "import os, sys\n"
            "from grovelink_netharvest import CallInterrupted, cluster\n"
            "try:\n"
            "    cluster([[0], [10], [1]], 'single', library=sys.argv[1])\n"
            "except CallInterrupted as interrupt:\n"
            "    print('interrupted', os.path.isdir(interrupt.scratch_folder), flush=True)\n"
            "    open(sys.argv[2], 'w').close()\n")
        with tempfile.TemporaryDirectory() as folder:
            scratch, gate = Path(folder) / "tmp", Path(folder) / "gate"
            scratch.mkdir()
            run = subprocess.Popen(
                [sys.executable, "-c", script, os.environ["BLOCKING_MAIN1_LIBRARY"], str(gate)],
                env=dict(os.environ, TMPDIR=str(scratch), BLOCKING_MAIN1_GATE=str(gate),
                         PYTHONPATH=str(PYTHON_FOLDER)),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=default_interrupt)
            wait_for_file(Path(f"{gate}.started"), run)
            run.send_signal(signal.SIGINT)
            out, err = run.communicate(timeout=120)
            self.assertEqual((run.returncode, out), (0, "interrupted True\n"), err)
            self.assertEqual(list(scratch.iterdir()), [])


class ProgressTest(unittest.TestCase):
    """Progress of runs in memory of more than 1,000 objects, reported from
    the start (the 2 s delay lowered) so that every run reports."""

    def setUp(self):
        patcher = mock.patch.object(progress, "PROGRESS_DELAY", 0.0)
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_progress_counts_every_merge_and_changes_no_result(self):
        rows = tie_free_rows(21, 1500)
        for method, data in (("single", rows), ("average", rows), ("merged_cluster_dispersion", rows),
                             ("complete", pdist(rows))):
            with self.subTest(method=method, input=data.ndim):
                seen = []
                reported = cluster(data, method, progress=lambda *values: seen.append(values))
                quiet = cluster(data, method)
                np.testing.assert_array_equal(reported.merges, quiet.merges)
                np.testing.assert_array_equal(reported.heights, quiet.heights)
                done = [values[0] for values in seen]
                self.assertEqual(done, sorted(done))
                self.assertEqual(seen[-1][:2], (1499, 1499))
                self.assertEqual(seen[-1][3], 0.0)
                self.assertTrue(all(total == 1499 and elapsed >= 0.0 for _, total, elapsed, _ in seen))

    def test_standard_error_gets_lines_when_asked_and_small_jobs_report_nothing(self):
        rows = tie_free_rows(22, 1200)
        with mock.patch("sys.stderr", new=io.StringIO()) as stderr:
            cluster(rows, "single", progress=True)
        # No terminal: whole lines, the last the final count.
        self.assertRegex(stderr.getvalue(), r"\A(grovelink: [^\r\n]*\n)*grovelink: 1,199 of 1,199 merges, \d+\.\d s\n\Z")
        seen = []
        cluster(rows[:1000], "single", progress=lambda *values: seen.append(values))
        self.assertEqual(seen, [])
        with self.assertRaisesRegex(TypeError, "progress: True, False or a function"):
            cluster(rows[:3], "single", progress="yes")

    def test_an_exception_from_the_progress_function_reaches_the_caller(self):
        def refuse(*values):
            raise RuntimeError("stop")
        with self.assertRaisesRegex(RuntimeError, "stop"):
            cluster(tie_free_rows(23, 1200), "average", progress=refuse)

    def test_progress_text(self):
        for values, text in (((0, 1499, 0.25, None, "measuring distances"), "grovelink: measuring distances, 0.2 s"),
                             ((1234, 9999, 3.14, 12.4, "m"), "grovelink: 1,234 of 9,999 merges, 3.1 s, about 12 s left"),
                             ((10, 9999, 75.0, None, "m"), "grovelink: 10 of 9,999 merges, 1 min 15 s"),
                             ((9999, 9999, 130.4, 0.0, "m"), "grovelink: 9,999 of 9,999 merges, 2 min 10 s")):
            with self.subTest(values=values):
                self.assertEqual(progress.progress_text(*values), text)


def default_interrupt():
    """Ctrl-C as an interactive program gets it, even where the test runner
    started with SIGINT ignored."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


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


class ScipyHabitsTest(unittest.TestCase):
    def test_leaves_list_is_scipys(self):
        integers = np.random.default_rng(13).integers(0, 4, size=(40, 2))  # ties everywhere
        cases = [(tie_free_rows(14, n), method) for n in (2, 3, 17, 90) for method in range(5)]
        cases += [(integers, method) for method in range(5)]
        for rows, method in cases:
            with self.subTest(n=len(rows), method=method, ties=rows.dtype.kind == "i"):
                result = cluster(rows, method)
                expected = hierarchy.leaves_list(result.linkage_matrix())
                np.testing.assert_array_equal(result.leaves_list(), expected)
                self.assertEqual(result.leaves_list().dtype, np.int64)
        # A chain as deep as the objects are many: walked without recursion.
        chain = np.cumsum(np.random.default_rng(15).uniform(1.0, 2.0, size=100_000))[:, None] ** 1.5
        result = cluster(chain, "single")
        np.testing.assert_array_equal(result.leaves_list(), hierarchy.leaves_list(result.linkage_matrix()))

    def test_cut_and_fcluster_differ_exactly_at_tied_heights(self):
        # [0, 1, 2, 10]: two merges at height 1. After one of them three
        # clusters are left, and cut(3) gives them, as main1's membership
        # file does; no height leaves three clusters, so fcluster gives two.
        result = cluster([[0], [1], [2], [10]], "single", cluster_count=3)
        np.testing.assert_array_equal(result.cut(3), [1, 1, 2, 3])
        np.testing.assert_array_equal(result.membership, result.cut(3))
        np.testing.assert_array_equal(hierarchy.fcluster(result.linkage_matrix(), 3, "maxclust"), [1, 1, 1, 2])
        # The rule the docs give: the same partition exactly when the merge
        # that leaves k clusters is lower than the next one.
        rows = np.random.default_rng(16).integers(0, 5, size=(30, 2))
        for method in ("single", "complete", "average"):
            result = cluster(rows, method)
            matrix = result.linkage_matrix()
            n = result.object_count
            agreed = set()
            for k in range(1, n):
                with self.subTest(method=method, k=k):
                    tied = result.heights[n - k - 1] == result.heights[n - k] if k > 1 else False
                    ours, theirs = result.cut(k), hierarchy.fcluster(matrix, k, "maxclust")
                    same = len(set(zip(ours.tolist(), theirs.tolist()))) == k == len(set(theirs.tolist()))
                    self.assertEqual(same, not tied)
                    agreed.add(same)
            self.assertEqual(agreed, {True, False})  # the data has ties at some cuts and none at others

    def test_plot_takes_scipys_truncation_and_orientation(self):
        import matplotlib
        matplotlib.use("Agg")
        from matplotlib.figure import Figure
        rows = tie_free_rows(17, 40)
        result = cluster(rows, "average", cluster_count=4)
        names = [str(i) for i in range(40)]  # scipy's own leaf labels
        for mode, p in (("lastp", 2), ("lastp", 7), ("lastp", 40), ("lastp", 0), ("level", 1), ("level", 3),
                        ("level", 50)):
            with self.subTest(mode=mode, p=p):
                axes = Figure().subplots()
                result.plot(ax=axes, labels=names, truncate_mode=mode, p=p)
                expected = hierarchy.dendrogram(result.linkage_matrix(), truncate_mode=mode, p=p, no_plot=True)
                self.assertEqual([tick.get_text() for tick in axes.get_xticklabels()], expected["ivl"])
                # A contracted cluster formed after the cut at cluster_count holds several clusters: grey.
                formed_after_cut = [node - 40 + 1 > 40 - 4 for node in expected["leaves"]]
                grey = [tick.get_color() == ABOVE_CUT for tick in axes.get_xticklabels()]
                self.assertEqual(grey, formed_after_cut)
        for orientation in ("top", "bottom", "left", "right"):
            with self.subTest(orientation=orientation):
                axes = Figure().subplots()
                result.plot(ax=axes, orientation=orientation)
                upright = orientation in ("top", "bottom")
                height_limits = axes.get_ylim() if upright else axes.get_xlim()
                # The root at the bottom or on the left: heights run the other way.
                self.assertEqual(height_limits[0] > height_limits[1], orientation in ("bottom", "left"))
                links = [line for line in axes.lines if len(line.get_xdata()) == 4]
                top = max(max(line.get_ydata() if upright else line.get_xdata()) for line in links)
                self.assertEqual(top, result.heights[-1])
        # Links below color_threshold in their cluster's colour, the rest in one colour.
        threshold = (result.heights[-3] + result.heights[-2]) / 2
        for value, clusters in ((threshold, 3), (0.0, None), (result.heights[-1] * 2, 1)):
            with self.subTest(color_threshold=value):
                axes = Figure().subplots()
                result.plot(ax=axes, color_threshold=value)
                links = [line for line in axes.lines if len(line.get_xdata()) == 4]
                colours = {line.get_color() for line in links}
                self.assertNotIn("cut:", " ".join(text.get_text() for text in axes.texts))
                if clusters is None:
                    self.assertEqual(len(colours), 1)
                else:
                    formed = len({c for c in result.cut(clusters).tolist() if (result.cut(clusters) == c).sum() > 1})
                    self.assertEqual(len(colours), formed + (clusters > 1))
        for keywords, exception, message in (({"truncate_mode": "mtica"}, ValueError, "truncate_mode: 'mtica'"),
                                             ({"orientation": "up"}, ValueError, "orientation: 'up'"),
                                             ({"truncate_mode": "lastp", "p": 1}, ValueError, "p: truncate_mode"),
                                             ({"p": -1}, ValueError, "p must be at least 0"),
                                             ({"color_threshold": "high"}, TypeError, "color_threshold must be")):
            with self.subTest(keywords=keywords), self.assertRaises(exception) as raised:
                result.plot(ax=Figure().subplots(), **keywords)
            self.assertIn(message, str(raised.exception))


class FolderInUseTest(unittest.TestCase):
    def test_a_folder_that_another_call_holds_is_refused(self):
        import fcntl
        with tempfile.TemporaryDirectory() as folder:
            first = cluster(POINTS, "average", folder=folder)
            # Another call holds the folder: a process or thread that has
            # locked its job.lock, as a running call does.
            with open(Path(folder) / "job.lock", "r+") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                for data in (POINTS, pdist(POINTS)):
                    with self.assertRaises(FolderInUse) as raised:
                        cluster(data, "single", folder=folder)
                    self.assertIn(f"folder: {folder!r} is in use by another call of cluster()", str(raised.exception))
                    self.assertIsInstance(raised.exception, ValueError)
            # Its files are as the first call left them; once free, the folder takes the next job.
            np.testing.assert_array_equal(read_job(Path(folder) / "job.meta").merges, first.merges)
            again = cluster(POINTS, "average", folder=folder)
            np.testing.assert_array_equal(again.merges, first.merges)

    def test_an_interrupted_call_holds_its_folder_until_main1_returns(self):
        # main1 here returns only once the gate is opened; until then the
        # abandoned call still writes into the folder.
        script = (
            "import os, sys, time\n"
            "from grovelink_netharvest import CallInterrupted, FolderInUse, Main1Failed, cluster\n"
            "library, folder, gate = sys.argv[1:]\n"
            "try:\n"
            "    cluster([[0], [10], [1]], 'single', library=library, folder=folder)\n"
            "except CallInterrupted as interrupt:\n"
            "    try:\n"
            "        cluster([[0], [10], [1]], 'single', library=library, folder=folder)\n"
            "    except FolderInUse:\n"
            "        print('in use', flush=True)\n"
            "    open(gate, 'w').close()\n"
            "    interrupt.call_returned.wait()\n"
            "    for _ in range(500):\n"
            "        try:\n"
            "            cluster([[0], [10], [1]], 'single', library=library, folder=folder)\n"
            "        except FolderInUse:\n"
            "            time.sleep(0.01)\n"
            "        except Main1Failed:\n"
            "            print('free', flush=True)\n"
            "            break\n")
        with tempfile.TemporaryDirectory() as folder:
            gate = Path(folder) / "gate"
            jobs = Path(folder) / "jobs"
            jobs.mkdir()
            run = subprocess.Popen(
                [sys.executable, "-c", script, os.environ["BLOCKING_MAIN1_LIBRARY"], str(jobs), str(gate)],
                env=dict(os.environ, BLOCKING_MAIN1_GATE=str(gate), PYTHONPATH=str(PYTHON_FOLDER)),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=default_interrupt)
            wait_for_file(Path(f"{gate}.started"), run)
            run.send_signal(signal.SIGINT)
            out, err = run.communicate(timeout=120)
            self.assertEqual((run.returncode, out), (0, "in use\nfree\n"), err)

    def test_calls_at_once_on_one_folder_never_mix_their_files(self):
        from concurrent.futures import ThreadPoolExecutor
        jobs = [tie_free_rows(20 + index, 400) for index in range(6)]
        with tempfile.TemporaryDirectory() as folder, ThreadPoolExecutor(6) as pool:
            def run(rows):
                try:
                    return cluster(rows, "complete", folder=folder)
                except FolderInUse:
                    return None
            for rows, result in zip(jobs, pool.map(run, jobs)):
                if result is not None:
                    np.testing.assert_array_equal(result.merges, cluster(rows, "complete").merges)


if __name__ == "__main__":
    unittest.main()
