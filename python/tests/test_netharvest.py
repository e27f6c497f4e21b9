"""harvest() against the built netharvest library."""

import os
import tempfile
import unittest
from pathlib import Path

import numpy as np

from support import EXAMPLES

from grovelink_netharvest import Harvest, HarvestFailed, harvest

EXAMPLE = EXAMPLES / "netharvest"
EXAMPLE_FILES = dict(network=EXAMPLE / "network.txt", epoch_log=EXAMPLE / "epochs.log",
                     epoch_records=EXAMPLE / "epoch_records.txt", epoch_count=3, records_per_epoch=4,
                     second_records=EXAMPLE / "test_records.txt", second_record_count=3,
                     third_records=EXAMPLE / "extra_records.txt", third_record_count=2)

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


def write_files(folder, contents):
    """Writes {name: text} into `folder` and returns {name: path}."""
    paths = {}
    for name, text in contents.items():
        paths[name] = Path(folder) / name
        paths[name].write_text(text)
    return paths


def assert_harvest_equal(test, sections, expected):
    test.assertEqual(len(sections), 6)
    for name, got, want in zip(Harvest._fields, sections, expected):
        np.testing.assert_array_equal(got, np.array(want, dtype=got.dtype), err_msg=name)
        test.assertEqual(got.dtype.kind, "f" if name in ("first_matrix_blocks", "epoch_errors") else "i", name)


class HarvestTest(unittest.TestCase):
    def test_example_job(self):
        sections = harvest(**EXAMPLE_FILES)
        assert_harvest_equal(self, sections, ([1, 1, 1, 2, 2, 3], [0.35, -0.42, 0.18, 0.77, -0.61, 0.05, 1.25, -0.875],
                                              [0.4125, 0.203125, 0.098], [0, 1, 1, 0], [1, 0, 1], [0, 1]))
        self.assertEqual(sections.epoch_errors[2], 0.098)

    def test_sections_split_by_the_network_file(self):
        cases = [
            ("no matrix pairs, only the third record file", NETWORK_WITHOUT_PAIRS, (2, 2, 0, 3),
             ([7, 7, 7, 5, 6], [], [0.5, 0.25], [6, -7], [], [4, 5, 6])),
            ("pairs with nothing to write", NETWORK_WITH_EMPTY_PAIRS, (1, 3, 2, 0),
             ([-3, 4], [0.5, -1.5], [0.5], [4, 5, 6], [4, 5], [])),
        ]
        for name, network, counts, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                files = write_files(folder, {"network.txt": network, "epochs.log": EPOCH_LOG, "records.txt": RECORDS})
                sections = harvest(files["network.txt"], files["epochs.log"], files["records.txt"], *counts[:2],
                                   files["records.txt"], counts[2], files["records.txt"], counts[3])
                assert_harvest_equal(self, sections, expected)

    def test_a_run_that_ends_early_is_reported_and_its_result_file_not_read(self):
        faults = [
            # (files changed from the example job, what is wrong)
            ({"epochs.log": "no header here\n"}, "an epoch log without its EPOCH line"),
            ({"epochs.log": "EPOCH a b c d\n1 0.5 0.6\n2 0.25"}, "an epoch log that ends early"),
            ({"epoch_records.txt": RECORDS}, "too few epoch records"),
            ({"extra_records.txt": "1 1 0 0.5 0.5\n1 2 x 0.5 0.5\n"}, "text where a number is due"),
            ({"network.txt": NETWORK_WITHOUT_PAIRS.replace("6 END_VECTOR}", "six END_VECTOR}")}, "a bad entry"),
            ({"network.txt": "{BEGIN_VECTOR only one block}"}, "a network file of one block"),
            ({"network.txt": (EXAMPLE / "network.txt").read_text().split("{BEGIN_MATRIX weights_2_3")[0]},
             "a network file without its last matrix pair"),
        ]
        for changes, fault in faults:
            with self.subTest(fault), tempfile.TemporaryDirectory() as folder:
                files = write_files(folder, {name: (EXAMPLE / name).read_text() for name in
                                             ("network.txt", "epochs.log", "epoch_records.txt", "test_records.txt",
                                              "extra_records.txt")})
                write_files(folder, changes)
                # A result file from before: whatever the library leaves in
                # it, harvest() reads nothing back from a failed run.
                earlier = write_files(folder, {"column.txt": "1\n2\n3\n"})["column.txt"]
                for result in (None, earlier):
                    with self.assertRaises(HarvestFailed) as failed:
                        harvest(files["network.txt"], files["epochs.log"], files["epoch_records.txt"], 3, 4,
                                files["test_records.txt"], 3, files["extra_records.txt"], 2, result=result)
                    self.assertEqual(failed.exception.status, -1)
                    self.assertIn("netharvest refused the job or ended the run early (main1 returned -1)",
                                  str(failed.exception))
                    self.assertNotIn("lines written", str(failed.exception))
                    self.assertFalse(hasattr(failed.exception, "lines"))

    def test_a_result_file_that_is_an_input_is_refused_before_main1(self):
        with tempfile.TemporaryDirectory() as folder:
            files = write_files(folder, {name: (EXAMPLE / name).read_text() for name in
                                         ("network.txt", "epochs.log", "epoch_records.txt", "test_records.txt",
                                          "extra_records.txt")})
            os.link(files["epochs.log"], Path(folder) / "link.txt")
            before = {name: path.read_bytes() for name, path in files.items()}
            cases = [(files["network.txt"], "network"), (Path(folder) / ".." / Path(folder).name / "epochs.log",
                                                        "epoch_log"),
                     (Path(folder) / "link.txt", "epoch_log"), (files["extra_records.txt"], "third_records")]
            for result, argument in cases:
                with self.subTest(result=result), self.assertRaises(ValueError) as raised:
                    harvest(**{**EXAMPLE_FILES, **{key: files[Path(path).name] for key, path in EXAMPLE_FILES.items()
                                                   if isinstance(path, Path)}}, result=result)
                self.assertIn(f"is the file given as {argument}, which the run reads", str(raised.exception))
            self.assertEqual({name: path.read_bytes() for name, path in files.items()}, before)
            # A record file whose count is 0 is not read, so it may take the result.
            sections = harvest(files["network.txt"], files["epochs.log"], files["epoch_records.txt"], 3, 4,
                               files["test_records.txt"], 3, files["extra_records.txt"], 0,
                               result=files["extra_records.txt"])
            self.assertEqual(len(sections.third_records), 0)

    def test_arguments_are_checked_before_main1(self):
        cases = [
            ({"epoch_count": -1}, ValueError, "epoch_count must be from 0 to 2147483647, not -1"),
            ({"records_per_epoch": 2 ** 31}, ValueError, "records_per_epoch must be from 0 to 2147483647"),
            ({"epoch_count": 3.0}, TypeError, "epoch_count must be an integer, not float"),
            ({"second_record_count": "3"}, TypeError, "second_record_count must be an integer, not str"),
            ({"third_record_count": True}, TypeError, "third_record_count must be an integer, not bool"),
            ({"network": EXAMPLE / "no_such_file.txt"}, ValueError, "network: no such file"),
            ({"epoch_log": EXAMPLE}, ValueError, "epoch_log: no such file"),
            ({"second_records": None}, ValueError, "second_records: a path is needed when its count is greater"),
            ({"third_records": 7}, TypeError, "third_records must be a path, not int"),
            ({"result": "/no/such/folder/result.txt"}, ValueError, "result: the folder of"),
            ({"result": EXAMPLE}, ValueError, "is a folder"),
            ({"result": 3}, TypeError, "result must be a path, not int"),
            ({"library": "/no/such/libnetharvest.so"}, FileNotFoundError, "(given as library)"),
        ]
        for changes, exception, message in cases:
            with self.subTest(message), self.assertRaises(exception) as raised:
                harvest(**{**EXAMPLE_FILES, **changes})
            self.assertIn(message, str(raised.exception))
        # A record file whose count is 0 is not read, so it need not exist.
        sections = harvest(**{**EXAMPLE_FILES, "third_records": None, "third_record_count": 0})
        self.assertEqual(len(sections.third_records), 0)


if __name__ == "__main__":
    unittest.main()
