"""Runs the Python hosts against built libraries.

    GROVELINK_LIBRARY=... NETHARVEST_LIBRARY=... python3 test_hosts.py
"""

import os
import tempfile
import unittest

from grovelink_host import ClusterResult, Merge, cluster
from main1_library import Main1Failed, load_main1, read_result_lines
from netharvest_host import Harvest, harvest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)


def library_main1(variable):
    path = os.environ.get(variable)
    if not path:
        raise unittest.SkipTest(f"{variable} names no library")
    return load_main1(path)


def write_files(folder, contents):
    """Writes {name: text} into `folder` and returns {name: path}."""
    paths = {}
    for name, text in contents.items():
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "w", encoding="ascii", newline="") as file:
            file.write(text)
    return paths


class ResultLinesTest(unittest.TestCase):
    def test_line_ends(self):
        cases = [("1\n\n2\n", ["1", "", "2"]), ("1\r\n\r\n2\r\n", ["1", "", "2"]), ("1\n2", ["1", "2"]), ("", [])]
        with tempfile.TemporaryDirectory() as folder:
            for text, lines in cases:
                with self.subTest(text=text):
                    path = write_files(folder, {"result.txt": text})["result.txt"]
                    self.assertEqual(read_result_lines(path), lines)


class GrovelinkHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.main1 = staticmethod(library_main1("GROVELINK_LIBRARY"))

    def test_three_objects_on_a_line(self):
        result = cluster(self.main1, [[0], [10], [1]], method=0, cluster_count=2, top_count=3)
        self.assertEqual(result, ClusterResult(
            merges=[Merge(1, 1, 3, 1.0), Merge(2, 1, 2, 9.0)],
            leaf_order=[1, 3, 2],
            membership=[1, 2, 1],
            top_clusters={1: [1], 2: [2], 3: [3]},
            dendrogram=[[(1.0, 0.0), (1.0, 1.0), (2.0, 1.0), (2.0, 0.0)],
                        [(1.5, 1.0), (1.5, 9.0), (3.0, 9.0), (3.0, 0.0)]]))

    def test_example_job(self):
        with open(os.path.join(EXAMPLES, "grovelink", "points.txt"), encoding="ascii") as points:
            rows = [[float(value) for value in line.split()] for line in points]
        result = cluster(self.main1, rows, method=3, cluster_count=3, top_count=4)
        self.assertEqual(len(result.merges), 11)
        self.assertEqual(result.merges[-1], Merge(11, 1, 5, 6.890725))
        self.assertEqual(result.leaf_order, [1, 2, 3, 4])
        self.assertEqual(result.membership, [1] * 4 + [2] * 4 + [3] * 4)
        self.assertEqual(result.top_clusters, {1: [1, 4, 2, 3], 2: [5, 7, 8, 6], 3: [9, 12, 11], 4: [10]})
        self.assertEqual(result.dendrogram[-1], [(1.0, 0.0), (1.0, 6.890725), (2.75, 6.890725), (2.75, 5.739959)])

    def test_distance_matrix_keeps_its_files_in_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            result = cluster(self.main1, [[0, 5, 9], [5, 0, 4], [9, 4, 0]], input_kind=2, method=1,
                             cluster_count=1, top_count=2, folder=folder)
            self.assertEqual(sorted(os.listdir(folder)), ["data.txt", "dendrogram.txt", "job.meta",
                                                          "membership.txt", "schedule.txt", "top_clusters.txt"])
        self.assertEqual(result.merges, [Merge(1, 2, 3, 4.0), Merge(2, 1, 2, 9.0)])
        self.assertEqual(result.membership, [1, 1, 1])
        self.assertEqual(result.top_clusters, {1: [1], 2: [2, 3]})

    def test_method_outside_the_table_clusters_nothing(self):
        self.assertIsNone(cluster(self.main1, [[0], [1]], method=5))

    def test_refused_job(self):
        # A matrix job needs as many rows as columns.
        with self.assertRaises(Main1Failed) as refused:
            cluster(self.main1, [[0, 1, 2], [1, 0, 3]], input_kind=2)
        self.assertEqual(refused.exception.status, -1)

    def test_host_refuses_what_the_files_cannot_carry(self):
        cases = {"ragged rows": [[1, 2], [3]], "infinity": [[1.0], [float("inf")]], "nan": [[float("nan")], [1.0]]}
        for name, rows in cases.items():
            with self.subTest(name), self.assertRaises(ValueError):
                cluster(self.main1, rows)


NETWORK_WITHOUT_PAIRS = """{BEGIN_VECTOR sizes 1 1 2 END_VECTOR}
{BEGIN_VECTOR kinds 1 1 0 END_VECTOR}
{BEGIN_VECTOR END_VECTOR} 9 1 7 ... 4 5 5 6 END_VECTOR}
{BEGIN_MATRIX never_read 2 1 1 1 0.5 2 1 0.25 END_MATRIX}
"""

# Three pairs: R = 1 writes nothing, R = 3 and C = 1 writes two of its three
# entries, C = 0 writes nothing.
NETWORK_WITH_EMPTY_PAIRS = """{BEGIN_VECTOR sizes 4 1 2 END_VECTOR}
{BEGIN_VECTOR kinds 1 1 0 END_VECTOR}
{BEGIN_VECTOR v 2 1 -3 2 4 END_VECTOR}
{BEGIN_MATRIX a 1 2 1 1 9.0 1 2 9.0 END_MATRIX} {BEGIN_MATRIX b END_MATRIX}
{BEGIN_MATRIX c 3 1 1 1 0.5 2 1 -1.5 3 1 9.0 END_MATRIX} {BEGIN_MATRIX d END_MATRIX}
{BEGIN_MATRIX e 2 0 END_MATRIX} {BEGIN_MATRIX f}
"""

EPOCH_LOG = "EPOCH a b c d\n1 0.5 0.6\n2 0.25 0.3\n"
RECORDS = "1 1 4 0.1 0.2\n1 2 5 0.1 0.2\n2 1 6 0.1 0.2\n2 2 -7 0.1 0.2\n"


class NetharvestHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.main1 = staticmethod(library_main1("NETHARVEST_LIBRARY"))

    def test_example_job(self):
        example = os.path.join(EXAMPLES, "netharvest")
        sections = harvest(self.main1, *(os.path.join(example, name)
                                         for name in ("network.txt", "epochs.log", "epoch_records.txt")),
                           epoch_count=3, records_per_epoch=4,
                           second_records=os.path.join(example, "test_records.txt"), second_record_count=3,
                           third_records=os.path.join(example, "extra_records.txt"), third_record_count=2)
        self.assertEqual(sections, Harvest(
            expanded_vector=[1, 1, 1, 2, 2, 3],
            first_matrix_blocks=[0.35, -0.42, 0.18, 0.77, -0.61, 0.05, 1.25, -0.875],
            epoch_errors=[0.4125, 0.203125, 0.098],
            last_epoch_records=[0, 1, 1, 0],
            second_records=[1, 0, 1],
            third_records=[0, 1]))

    def test_sections_split_by_the_network_file(self):
        cases = [
            ("no matrix pairs, only the third record file", NETWORK_WITHOUT_PAIRS, (2, 2, 0, 3),
             Harvest([7, 7, 7, 5, 6], [], [0.5, 0.25], [6, -7], [], [4, 5, 6])),
            ("pairs with nothing to write", NETWORK_WITH_EMPTY_PAIRS, (1, 3, 2, 0),
             Harvest([-3, 4], [0.5, -1.5], [0.5], [4, 5, 6], [4, 5], [])),
        ]
        for name, network, counts, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                files = write_files(folder, {"network.txt": network, "epochs.log": EPOCH_LOG, "records.txt": RECORDS})
                epoch_count, records_per_epoch, second_count, third_count = counts
                sections = harvest(self.main1, files["network.txt"], files["epochs.log"], files["records.txt"],
                                   epoch_count, records_per_epoch, files["records.txt"], second_count,
                                   files["records.txt"], third_count)
                self.assertEqual(sections, expected)

    def test_failed_run_keeps_the_lines_before_the_fault(self):
        with tempfile.TemporaryDirectory() as folder:
            files = write_files(folder, {"network.txt": NETWORK_WITHOUT_PAIRS, "epochs.log": "no header here\n",
                                         "records.txt": RECORDS})
            with self.assertRaises(Main1Failed) as failed:
                harvest(self.main1, files["network.txt"], files["epochs.log"], files["records.txt"], 1, 1)
        self.assertEqual(failed.exception.status, -1)
        self.assertEqual(failed.exception.lines, ["7", "7", "7", "5", "6"])


if __name__ == "__main__":
    unittest.main()
