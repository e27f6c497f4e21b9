"""The package's annotations, checked with mypy as its users' checkers read
them."""

import shutil
import subprocess
import sys
import unittest

from support import PYTHON_FOLDER

sys.path.insert(0, str(PYTHON_FOLDER / "build_backend"))

import native_wheel  # noqa: E402

# Debian's mypy (python3-mypy) belongs to Debian's own interpreter; another
# python3 first on the PATH may have numpy but no mypy.
INTERPRETERS = (sys.executable, "/usr/bin/python3")


def interpreter_with_mypy():
    for interpreter in INTERPRETERS:
        if shutil.which(interpreter) and subprocess.run([interpreter, "-c", "import mypy, numpy"],
                                                        capture_output=True).returncode == 0:
            return interpreter
    return None


class TypesTest(unittest.TestCase):
    def test_mypy_finds_no_fault(self):
        interpreter = interpreter_with_mypy()
        self.assertIsNotNone(interpreter, f"none of {', '.join(INTERPRETERS)} has mypy and numpy "
                                          f"(Debian: apt-get install python3-mypy)")
        # The settings are pyproject.toml's [tool.mypy]; no cache is left in the checkout.
        run = subprocess.run([interpreter, "-m", "mypy", "--cache-dir", "/dev/null"], cwd=PYTHON_FOLDER,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("Success: no issues found", run.stdout)

    def test_the_package_says_it_is_typed(self):
        self.assertTrue((PYTHON_FOLDER / "grovelink_netharvest" / "py.typed").is_file())
        shipped = [name for _, name in native_wheel._package_files()]
        self.assertIn("grovelink_netharvest/py.typed", shipped)


if __name__ == "__main__":
    unittest.main()
