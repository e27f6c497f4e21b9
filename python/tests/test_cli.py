"""The command line on the example jobs."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from support import EXAMPLES, PYTHON_FOLDER, example_copy, run_metafile

RESULT_FILES = ("membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run_cli(*arguments, cwd=None):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_FOLDER))
    return subprocess.run([sys.executable, "-m", "grovelink_netharvest", *map(str, arguments)], cwd=cwd,
                          env=environment, capture_output=True, text=True)


class CommandLineTest(unittest.TestCase):
    def test_cluster_reproduces_the_example_job(self):
        with example_copy("grovelink") as example, tempfile.TemporaryDirectory() as scratch:
            self.assertEqual(run_metafile("grovelink", example), 0)
            kept, picture = Path(scratch) / "job", Path(scratch) / "tree.png"
            run = run_cli("cluster", EXAMPLES / "grovelink" / "points.txt", "--method", "average", "--clusters", 3,
                          "--top", 4, "--keep", kept, "--png", picture)
            self.assertEqual(run.returncode, 0, run.stderr)
            for name in RESULT_FILES:
                self.assertEqual((kept / name).read_bytes(), (example / name).read_bytes(), name)
            self.assertTrue(picture.read_bytes().startswith(PNG_SIGNATURE))
        self.assertIn("grovelink: 12 objects, average between groups, Euclidean distance", run.stdout)
        self.assertIn("    11          1         5      6.890725", run.stdout)
        self.assertIn("      3        4  9 10 11 12", run.stdout)
        self.assertIn(f"dendrogram picture: {picture}", run.stdout)

    def test_dendrogram_of_a_job_that_has_run(self):
        with example_copy("grovelink") as example:
            self.assertEqual(run_metafile("grovelink", example), 0)
            run = run_cli("dendrogram", "job.meta", "--png", "tree.png", cwd=example)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue((example / "tree.png").read_bytes().startswith(PNG_SIGNATURE))

    def test_harvest_prints_the_example_sections(self):
        with example_copy("netharvest") as example:
            run = run_cli("harvest", "network.txt", "epochs.log", "epoch_records.txt", "--epochs", 3,
                          "--records-per-epoch", 4, "--second", "test_records.txt", "--second-count", 3,
                          "--third", "extra_records.txt", "--third-count", 2, "--result", "column.txt", cwd=example)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run_metafile("netharvest", example), 0)
            self.assertEqual((example / "column.txt").read_bytes(), (example / "result.txt").read_bytes())
        for line in ("      1  expanded_vector           6  1 1 1 2 2 3",
                     "      3  epoch_errors              3  0.412500 0.203125 0.098000",
                     "      6  third_records             2  0 1"):
            self.assertIn(line, run.stdout)

    def test_errors_name_the_problem(self):
        points = EXAMPLES / "grovelink" / "points.txt"
        with tempfile.TemporaryDirectory() as empty:
            ragged = Path(empty) / "ragged.txt"
            ragged.write_text("1 2\n3\n")
            no_library = {name: value for name, value in os.environ.items() if not name.endswith("_LIBRARY")}
            cases = [
                (("cluster", points, "--method", "ward"), 2, "method: unknown name 'ward'"),
                (("cluster", points, "--clusters", 12), 2, "cluster_count must be from 1 to 11, not 12"),
                (("cluster", ragged), 2, "lines hold different numbers of values (1, 2)"),
                (("cluster", points, "--library", Path(empty) / "libgrovelink.so"), 2, "(given as library)"),
                (("harvest", "network.txt", "epochs.log", "records.txt", "--epochs", 1, "--records-per-epoch", 1),
                 2, "network: no such file"),
                (("dendrogram", Path(empty) / "job.meta", "--png", "x.png"), 2, "No such file"),
                (("cluster", points, "--library", points), 2, "invalid ELF header"),
            ]
            for arguments, status, message in cases:
                with self.subTest(message):
                    run = run_cli(*arguments, cwd=empty)
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertIn(message, run.stderr)
            # No library anywhere: every path tried is listed. (The checkout's
            # own build folders are among them, so run a copy of the package.)
            copy = Path(empty) / "elsewhere"
            shutil.copytree(PYTHON_FOLDER / "grovelink_netharvest", copy / "grovelink_netharvest")
            run = subprocess.run([sys.executable, "-m", "grovelink_netharvest", "cluster", points], cwd=empty,
                                 env=dict(no_library, PYTHONPATH=str(copy)), capture_output=True, text=True)
            self.assertEqual(run.returncode, 2, run.stderr)
            for tried in ("$GROVELINK_LIBRARY is not set", f"{empty}/build/grovelink/libgrovelink.so",
                          f"{empty}/build-demo/grovelink/libgrovelink.so"):
                self.assertIn(tried, run.stderr)


if __name__ == "__main__":
    unittest.main()
