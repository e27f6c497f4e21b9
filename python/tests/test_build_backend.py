"""The package's build backend (python/build_backend/native_wheel.py) with a
stand-in for cmake that records what it is asked and answers as a Ninja
build does: what pip install ./python configures and builds, how many jobs
it asks for, what it shows while it builds, and what the wheel holds. The
real build runs in the install snippet of docs/python.md (test_docs) and in
the release check."""

import contextlib
import io
import os
import shutil
import stat
import sys
import tempfile
import textwrap
import unittest
import zipfile
from pathlib import Path
from unittest import mock

from support import PYTHON_FOLDER

sys.path.insert(0, str(PYTHON_FOLDER / "build_backend"))
import native_wheel  # noqa: E402

# Configures by writing CMakeCache.txt (and the companion's folder, as the
# project's CMakeLists.txt does on Linux); builds by printing Ninja's step
# lines and writing each library named by --target.
FAKE_CMAKE = textwrap.dedent('''\
    #!{python}
    import sys
    from pathlib import Path
    arguments = sys.argv[1:]
    with open({calls!r}, "a") as calls:
        calls.write(" ".join(arguments) + "\\n")
    if arguments[0] == "--build":
        build = Path(arguments[1])
        targets = arguments[arguments.index("--target") + 1:arguments.index("--parallel")]
        for number, target in enumerate(targets, 1):
            print(f"[{{number}}/{{len(targets)}}] Linking CXX shared library lib{{target}}.so", flush=True)
            folder = build / ("python/companion" if target == "python_companion" else target)
            folder.mkdir(parents=True, exist_ok=True)
            (folder / f"lib{{target}}.so").write_bytes(f"{{target}} library".encode())
    else:
        build = Path(arguments[arguments.index("-B") + 1])
        (build / "python" / "companion").mkdir(parents=True)
        (build / "CMakeCache.txt").write_text("")
''')


class BuildBackendTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        tools = self.scratch / "bin"
        tools.mkdir()
        self.calls = self.scratch / "calls.txt"
        cmake = tools / "cmake"
        cmake.write_text(FAKE_CMAKE.format(python=sys.executable, calls=str(self.calls)))
        cmake.chmod(cmake.stat().st_mode | stat.S_IXUSR)
        # The package folder as a checkout holds it, with a data file, and
        # what stays out of a wheel: compiled modules and libraries of an
        # earlier install.
        package = self.scratch / "python"
        shutil.copytree(PYTHON_FOLDER / native_wheel.PACKAGE, package / native_wheel.PACKAGE,
                        ignore=shutil.ignore_patterns("__pycache__", "lib"))
        for name in ("pyproject.toml", "README.md"):
            shutil.copy(PYTHON_FOLDER / name, package / name)
        (package / native_wheel.PACKAGE / "py.typed").write_text("")
        for left_out in ("__pycache__/cli.cpython-311.pyc", "lib/libgrovelink.so"):
            (package / native_wheel.PACKAGE / left_out).parent.mkdir(exist_ok=True)
            (package / native_wheel.PACKAGE / left_out).write_text("left out")
        patches = [mock.patch.object(native_wheel, "HERE", package),
                   mock.patch.object(native_wheel, "_native_source_root", lambda: PYTHON_FOLDER.parent),
                   mock.patch.dict(os.environ, {"PATH": str(tools)})]
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)
        for variable in ("CMAKE_BUILD_PARALLEL_LEVEL", "JOBS", "SOURCE_DATE_EPOCH"):
            os.environ.pop(variable, None)

    def build_wheel(self, config_settings=None):
        """The wheel's path, what the build printed, and the stand-in's
        command lines."""
        out = self.scratch / f"wheel-{len(list(self.scratch.glob('wheel-*')))}"
        out.mkdir()
        self.calls.write_text("")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            name = native_wheel.build_wheel(str(out), config_settings)
        return out / name, printed.getvalue(), self.calls.read_text().splitlines()

    def test_only_the_three_libraries_are_built_in_one_run_with_every_processor(self):
        _, _, calls = self.build_wheel()
        configure, build = calls
        for option in ("-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DREPRODUCIBLE=ON"):
            self.assertIn(option, configure.split())
        processors = len(os.sched_getaffinity(0))
        self.assertTrue(build.startswith("--build "), build)
        self.assertTrue(build.endswith(f" --target grovelink netharvest python_companion --parallel {processors}"),
                        build)

    def test_jobs_are_capped_by_the_environment_never_raised(self):
        processors = len(os.sched_getaffinity(0))
        for variables, expected in [({"JOBS": "1"}, 1), ({"CMAKE_BUILD_PARALLEL_LEVEL": "1", "JOBS": "5"}, 1),
                                    ({"JOBS": str(processors + 7)}, processors), ({"JOBS": "none"}, processors)]:
            with self.subTest(variables), mock.patch.dict(os.environ, variables):
                self.assertEqual(native_wheel._parallel_jobs(), expected)

    def test_the_build_says_what_it_does(self):
        _, printed, _ = self.build_wheel()
        lines = printed.splitlines()
        self.assertRegex(lines[0], r"^grovelink-netharvest: configuring the native libraries with CMake \(.*Release")
        self.assertRegex(lines[1], r"^grovelink-netharvest: building grovelink, netharvest, python_companion in .* "
                                   r"with \d+ parallel jobs?$")
        self.assertEqual(lines[2:5], [f"[{n}/3] Linking CXX shared library lib{target}.so" for n, target in
                                      enumerate(("grovelink", "netharvest", "python_companion"), 1)])
        self.assertRegex(lines[5], r"^grovelink-netharvest: built in \d+ s$")

    def test_the_wheel_holds_the_package_its_data_files_and_the_libraries(self):
        wheel, _, _ = self.build_wheel()
        names = zipfile.ZipFile(wheel).namelist()
        package = native_wheel.PACKAGE
        for name in (f"{package}/__init__.py", f"{package}/py.typed", f"{package}/lib/libgrovelink.so",
                     f"{package}/lib/libnetharvest.so", f"{package}/lib/libpython_companion.so"):
            self.assertIn(name, names)
        self.assertEqual(zipfile.ZipFile(wheel).read(f"{package}/lib/libgrovelink.so"), b"grovelink library")
        self.assertEqual([name for name in names if "__pycache__" in name or name.endswith(".pyc")], [])

    def test_a_build_folder_given_is_configured_once_and_built_again(self):
        folder = self.scratch / "kept-build"
        _, _, first = self.build_wheel({"native-build": str(folder)})
        _, _, second = self.build_wheel({"native-build": str(folder)})
        self.assertEqual([call.split()[0] for call in first], ["-S", "--build"])
        self.assertEqual(second, [first[1]])
        self.assertIn(str(folder), first[1])

    def test_the_same_sources_give_the_same_wheel_dated_source_date_epoch(self):
        with mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": "1700000000"}):
            one, _, _ = self.build_wheel()
            two, _, _ = self.build_wheel()
        self.assertEqual(one.read_bytes(), two.read_bytes())
        self.assertEqual({info.date_time for info in zipfile.ZipFile(one).infolist()}, {(2023, 11, 14, 22, 13, 20)})
        three, _, _ = self.build_wheel()
        self.assertEqual({info.date_time for info in zipfile.ZipFile(three).infolist()}, {native_wheel.FIXED_ZIP_DATE})


if __name__ == "__main__":
    unittest.main()
