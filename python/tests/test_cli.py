"""The command line on the example jobs."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
from scipy.spatial.distance import pdist, squareform

from support import EXAMPLES, PYTHON_FOLDER, example_copy, run_metafile, wait_for_file

from grovelink_netharvest import cluster

RESULT_FILES = ("membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run_cli(*arguments, cwd=None, stdin=None):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_FOLDER))
    return subprocess.run([sys.executable, "-m", "grovelink_netharvest", *map(str, arguments)], cwd=cwd,
                          env=environment, capture_output=True, text=True, input=stdin)


def merge_lines(output):
    """The merge table's lines of a printed cluster result."""
    lines = output.splitlines()
    start = lines.index(next(line for line in lines if line.strip().startswith("step")))
    end = lines.index("", start)
    return lines[start + 1:end]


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
            upper = Path(empty) / "upper.txt"
            upper.write_text("0 1 2\n0 0 3\n0 0 0\n")
            not_finite = Path(empty) / "nan.txt"
            not_finite.write_text("1 2\n3 nan\n")
            binary = Path(empty) / "tree.png"
            binary.write_bytes(PNG_SIGNATURE + bytes(range(256)))
            header = Path(empty) / "header.csv"
            header.write_text("x,y\n1,2\n3,4\n")
            no_library = {name: value for name, value in os.environ.items() if not name.endswith("_LIBRARY")}
            cases = [
                (("cluster", points, "--method", "ward"), 2, "--method: unknown name 'ward'"),
                (("cluster", points, "--clusters", 12), 2, "--clusters must be from 1 to 11, not 12"),
                (("cluster", points, "--top", 0), 2, "--top must be from 1 to 12, not 0"),
                (("cluster", points, "--metric", "cityblock"), 2, "--metric: unknown name 'cityblock'"),
                (("cluster", points, "--measure", "cityblock"), 2, "--measure: unknown name 'cityblock'"),
                (("cluster", points, "--measure", 0, "--metric", 0), 2, "--measure and --metric name the same setting"),
                (("cluster", ragged), 2, "lines hold different numbers of values (1, 2)"),
                (("cluster", points, "--library", Path(empty) / "libgrovelink.so"), 2, "(given as library)"),
                (("harvest", "network.txt", "epochs.log", "records.txt", "--epochs", 1, "--records-per-epoch", 1),
                 2, "NETWORK: no such file"),
                (("harvest", points, points, points, "--epochs", -1, "--records-per-epoch", 1),
                 2, "--epochs must be from 0 to 2147483647, not -1"),
                (("dendrogram", Path(empty) / "job.meta", "--png", "x.png"), 2, "No such file"),
                (("cluster", points, "--library", points), 2,
                 f"--library: cannot load '{points}' as the grovelink library"),
                (("cluster", upper, "--input-kind", "distance_matrix"), 2,
                 "Transpose the matrix, or give --lower-triangle, to cluster"),
                (("cluster", points, "--input-kind", "distance_matrix"), 2, "DATA: a distance matrix must be square"),
                (("cluster", points, "--keep", "/proc/job"), 2, "--keep: cannot make the folder '/proc/job'"),
                (("cluster", points, "--png", "/proc/tree.png"), 2, "--png: cannot write /proc/tree.png"),
                (("cluster", points, "--png", "tree.xyz"), 2, "--png: matplotlib writes no .xyz files; end the name"),
                (("cluster", points, "--png", "no/such/folder/tree.png"), 2, "--png: cannot write"),
                (("cluster", not_finite), 2, f"{not_finite}, line 2: 'nan' is not a finite number"),
                (("cluster", binary), 2, f"{binary}: not a text file: byte 0x89 at byte 0 is not UTF-8 text"),
                (("cluster", Path(empty)), 2, f"{empty}: cannot be read: Is a directory"),
                (("cluster", header), 2, f"{header}, line 1: could not convert string to float: 'x'; if it is a "
                                         f"header line, give --skip-header"),
            ]
            for arguments, status, message in cases:
                with self.subTest(message):
                    run = run_cli(*arguments, cwd=empty)
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertIn(message, run.stderr)
                    self.assertEqual(run.stdout, "")  # refused before any job ran
            self.assertEqual(sorted(path.name for path in Path(empty).iterdir()),
                             ["header.csv", "nan.txt", "ragged.txt", "tree.png", "upper.txt"])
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


    def test_defaults_and_input_as_the_api_takes_them(self):
        rows = np.random.default_rng(5).uniform(-10.0, 10.0, size=(6, 2))
        distances = pdist(rows)
        with tempfile.TemporaryDirectory() as folder:
            two = Path(folder) / "two.txt"
            two.write_text("0 0\n3 4\n")
            one_per_line = Path(folder) / "condensed.txt"
            np.savetxt(one_per_line, distances)  # one number per line, as numpy writes a 1-D vector
            square = Path(folder) / "square.txt"
            np.savetxt(square, squareform(distances))
            # Two objects need no --clusters.
            run = run_cli("cluster", two)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("     1          1         2      5.000000", run.stdout)
            # A 1-D file is condensed distances, as cluster() takes a 1-D vector, from a file or standard input.
            expected = cluster(distances, "average")
            for arguments, stdin in (((one_per_line,), None), (("-",), one_per_line.read_text())):
                with self.subTest(arguments=arguments):
                    run = run_cli("cluster", *arguments, stdin=stdin)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn("read as 15 condensed distances", run.stderr)
                    self.assertEqual(len(merge_lines(run.stdout)), 5)
                    self.assertIn(f"{expected.merges[-1][0]:>9}  {expected.merges[-1][1]:>8}  "
                                  f"{expected.schedule_heights[-1]:>12.6f}", merge_lines(run.stdout)[-1])
            run = run_cli("cluster", one_per_line, "--input-kind", "rows")
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            self.assertIn("grovelink: 15 objects", run.stdout)
            # A distance matrix given as rows: clustered as rows, with scipy's warning in the command's terms.
            run = run_cli("cluster", square)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("warning: DATA: a square, symmetric, non-negative matrix", run.stderr)
            self.assertIn("pass --input-kind distance_matrix to cluster it as distances", run.stderr)

    def test_a_header_line_is_skipped_when_asked(self):
        with tempfile.TemporaryDirectory() as folder:
            table = Path(folder) / "points.csv"
            rows = np.loadtxt(EXAMPLES / "grovelink" / "points.txt")
            table.write_text("# the example's points\nx,y\n" + "".join(f"{x!r},{y!r}\n" for x, y in rows.tolist()))
            run = run_cli("cluster", table, "--skip-header", "--method", "average", "--clusters", 3)
            self.assertEqual(run.returncode, 0, run.stderr)
            expected = run_cli("cluster", EXAMPLES / "grovelink" / "points.txt", "--method", "average", "--clusters", 3)
            self.assertEqual(run.stdout, expected.stdout)

    def test_the_command_names_itself_as_invoked(self):
        points = EXAMPLES / "grovelink" / "points.txt"
        as_module = run_cli("cluster", points, "--method", "ward")
        self.assertTrue(as_module.stderr.startswith(
            f"{os.path.basename(sys.executable)} -m grovelink_netharvest cluster: error: --method"), as_module.stderr)
        # As the installed command runs it: main() under its own name.
        script = "import sys; from grovelink_netharvest.cli import main; sys.exit(main())"
        with tempfile.TemporaryDirectory() as folder:
            installed = Path(folder) / "grovelink-netharvest"
            installed.write_text(script)
            run = subprocess.run([sys.executable, installed, "cluster", points, "--method", "ward"],
                                 env=dict(os.environ, PYTHONPATH=str(PYTHON_FOLDER)), capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertTrue(run.stderr.startswith("grovelink-netharvest cluster: error: --method"), run.stderr)
        self.assertIn("usage: grovelink-netharvest", run_cli("--help").stdout.replace(
            f"{os.path.basename(sys.executable)} -m grovelink_netharvest", "grovelink-netharvest"))

    def test_progress_shows_when_asked_and_not_by_default_off_a_terminal(self):
        # The 2 s delay lowered, so that a run of 1,200 objects reports.
        script = ("import sys; from grovelink_netharvest import progress; progress.PROGRESS_DELAY = 0.0\n"
                  "from grovelink_netharvest.cli import main; sys.exit(main(sys.argv[1:]))")
        with tempfile.TemporaryDirectory() as folder:
            data = Path(folder) / "rows.txt"
            np.savetxt(data, np.random.default_rng(5).uniform(-10.0, 10.0, size=(1200, 3)), fmt="%.6f")
            runs = {option: subprocess.run([sys.executable, "-c", script, "cluster", str(data), "--method", "single",
                                            *option], env=dict(os.environ, PYTHONPATH=str(PYTHON_FOLDER)),
                                           capture_output=True, text=True)
                    for option in ((), ("--progress",), ("--no-progress",))}
        for option, run in runs.items():
            with self.subTest(option=option):
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, runs[()].stdout)
                if option == ("--progress",):
                    self.assertRegex(run.stderr, r"\A(grovelink: [^\r\n]*\n)*"
                                                 r"grovelink: 1,199 of 1,199 merges, \d+\.\d s\n\Z")
                else:
                    self.assertEqual(run.stderr, "")

    def test_ctrl_c_and_sigterm_end_the_command_at_once(self):
        # main1 never returns here; the command ends on Ctrl-C or SIGTERM all
        # the same, and leaves no scratch folder behind.
        for number, status, words in ((signal.SIGINT, 130, "cluster: interrupted"),
                                      (signal.SIGTERM, 143, "cluster: terminated (SIGTERM)")):
            with self.subTest(signal=number), tempfile.TemporaryDirectory() as folder:
                scratch, gate = Path(folder) / "tmp", Path(folder) / "gate"
                scratch.mkdir()
                run = subprocess.Popen(
                    [sys.executable, "-m", "grovelink_netharvest", "cluster", EXAMPLES / "grovelink" / "points.txt",
                     "--library", os.environ["BLOCKING_MAIN1_LIBRARY"]],
                    env=dict(os.environ, TMPDIR=str(scratch), BLOCKING_MAIN1_GATE=str(gate),
                             PYTHONPATH=str(PYTHON_FOLDER)),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                wait_for_file(Path(f"{gate}.started"), run)
                run.send_signal(number)
                out, err = run.communicate(timeout=120)
                self.assertEqual(run.returncode, status, err)
                self.assertIn(words, err)
                self.assertEqual(list(scratch.iterdir()), [])
                self.assertFalse(gate.exists())

if __name__ == "__main__":
    unittest.main()
