"""Runs every snippet of the docs that is marked as runnable.

A fenced block opened with "```sh tested" runs in bash, "```pycon tested" as
a doctest (its output must match). Each runs from the root of a scratch copy
of the checkout (examples/ and python/, the C++ sources that pip builds the
wheel from, and build/ and build-demo/ pointing at the build under test), in
the order of its file; the blocks of one file share that copy, so a later
block may use what an earlier one wrote. `python3` in a shell block is the
interpreter running this test; a doctest runs with PYTHONPATH=python, as the
docs say to start Python. A document whose blocks use .venv without making
it finds it made as scripts/demo makes it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from doc_snippets import tested_blocks
from support import CHECKOUT

DOCUMENTS = [CHECKOUT / "README.md", *sorted((CHECKOUT / "docs").glob("*.md"))]


# The sources of the native libraries, which pip install ./python builds.
NATIVE_SOURCES = ("CMakeLists.txt", "cmake", "common", "grovelink", "netharvest", "host")


def uses_demo_environment(blocks):
    """Whether the blocks run .venv before they make it: then they follow
    scripts/demo, which makes it."""
    for _, code in blocks:
        if "-m venv" in code:
            return False
        if ".venv/bin/" in code:
            return True
    return False


def build_folder():
    """The build whose libraries the test runs against."""
    library = os.environ.get("GROVELINK_LIBRARY")
    if not library:
        raise AssertionError("GROVELINK_LIBRARY names no library (ctest sets it)")
    return Path(library).resolve().parent.parent


class DocsSnippetsTest(unittest.TestCase):
    def test_the_docs_hold_tested_snippets(self):
        counted = {document.name: len(tested_blocks(document)) for document in DOCUMENTS}
        for name in ("README.md", "python.md", "grovelink.md", "netharvest.md"):
            self.assertGreater(counted.get(name, 0), 0, name)

    def test_snippets_run_as_written(self):
        build = build_folder()
        for document in DOCUMENTS:
            blocks = tested_blocks(document)
            if not blocks:
                continue
            with self.subTest(document.name), tempfile.TemporaryDirectory() as scratch:
                root = Path(scratch) / "checkout"
                shutil.copytree(CHECKOUT / "examples", root / "examples")
                shutil.copytree(CHECKOUT / "python", root / "python",
                                ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
                for name in ("build", "build-demo"):
                    (root / name).symlink_to(build, target_is_directory=True)
                for name in NATIVE_SOURCES:
                    (root / name).symlink_to(CHECKOUT / name)
                interpreter = Path(scratch) / "bin"
                interpreter.mkdir()
                (interpreter / "python3").symlink_to(sys.executable)
                # The package finds the libraries by itself, as a reader's would.
                environment = {name: value for name, value in os.environ.items() if not name.endswith("_LIBRARY")}
                environment["PATH"] = f"{interpreter}{os.pathsep}{environment.get('PATH', '')}"
                environment.pop("PYTHONPATH", None)
                if uses_demo_environment(blocks):
                    made = subprocess.run(["bash", str(CHECKOUT / "scripts" / "lib" / "python_env.sh"), str(root)],
                                          env={**environment, "PACKAGE_PYTHON": sys.executable},
                                          capture_output=True, text=True)
                    self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                for number, (language, code) in enumerate(blocks, 1):
                    if language == "sh":
                        command, extra = ["bash", "-euo", "pipefail", "-c", code], {}
                    else:
                        snippet = Path(scratch) / f"snippet_{number}.txt"
                        snippet.write_text(code)
                        command = [sys.executable, "-m", "doctest", "-o", "NORMALIZE_WHITESPACE", "-o", "ELLIPSIS",
                                   str(snippet)]
                        extra = {"PYTHONPATH": str(root / "python")}
                    run = subprocess.run(command, cwd=root, env={**environment, **extra}, capture_output=True, text=True,
                                         timeout=600)
                    self.assertEqual(run.returncode, 0, f"{document.name}, tested block {number}:\n{code}\n"
                                                        f"--- output:\n{run.stdout}{run.stderr}")


def expected_files(case):
    """The files a .case file expects, by name: the lines of each "--- expect
    NAME" block (a case without escapes)."""
    files, name = {}, None
    for line in case.read_text().splitlines():
        if line.startswith("--- "):
            kind, _, name = line[4:].partition(" ")
            name = name if kind == "expect" else None
            if name:
                files[name] = ""
        elif name:
            files[name] += line + "\n"
    return files


def plain_blocks(document):
    """The text of each fenced block of a document that names no language."""
    blocks, block, fence = [], None, None
    for line in document.splitlines():
        if fence is None:
            opened = re.match(r"^( *)```(\S*)", line)
            if opened:
                fence, block = opened.group(1) + "```", [] if not opened.group(2) else None
        elif line.strip() == "```" and line.startswith(fence):
            if block is not None:
                blocks.append("".join(text + "\n" for text in block))
            fence = None
        elif block is not None:
            block.append(line)
    return blocks


class WorkedExampleTest(unittest.TestCase):
    def test_the_docs_show_the_result_files_of_the_worked_example_case(self):
        """The worked example's result files are stated in its case; the
        docs show them as the case states them."""
        expected = expected_files(CHECKOUT / "tests" / "cases" / "grovelink" / "worked_example.case")
        self.assertEqual(sorted(expected), ["dend.txt", "memb.txt", "sched.txt", "top.txt"])
        shown = plain_blocks((CHECKOUT / "docs" / "grovelink.md").read_text())
        for name, text in expected.items():
            self.assertIn(text, shown, name)


if __name__ == "__main__":
    unittest.main()
