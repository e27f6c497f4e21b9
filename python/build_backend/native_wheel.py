"""The package's own build backend, with nothing but the standard library,
so that `pip install ./python` needs no download (setuptools or any other
build tool) and works on a machine that reaches no package index.

A wheel carries the native libraries: the backend builds grovelink,
netharvest and the package's companion library with CMake, from the
project's sources and as the project builds them (Release, the same
compiler flags, paths kept out of the files as for a release), and puts them
in the package's lib/ folder, where the installed package finds them from
any folder. It builds those three targets alone, in one run of the build
tool with as many parallel jobs as there are processors the process may run
on (CMAKE_BUILD_PARALLEL_LEVEL, else JOBS, caps them): no tests, no host, no
benchmarks. The sources are the checkout's (python/ is inside it) or, in a
source distribution, the copy of them it carries in native/. Building needs
cmake and a C++20 compiler (Debian: apt-get install cmake g++; ninja-build
is used when present).

pip shows a backend's own output only with -v, or when it fails, so the
build's progress (its stages and the build tool's step lines) goes to the
terminal pip runs in, when there is one, else to standard output. The
build's whole output is in the error when it fails.

The build happens in a scratch folder, unless the config setting
native-build names a folder to build in (configured there when it holds no
CMake build yet, and used as it is configured otherwise): scripts/release
passes its own Linux build, so that the wheel carries the same libraries as
the release's Linux archive, and a folder kept from one install to the next
builds only what changed (pip install ./python --config-settings
native-build=/abs/path). Zip entries are dated SOURCE_DATE_EPOCH when it is
set, else a fixed date: the same sources give the same wheel.

An editable install (pip install -e ./python) puts python/ on the path and
builds nothing: the package then finds the libraries in the checkout's
build folders, as it does when run straight from the checkout.

It reads the [project] table of pyproject.toml and knows only what this
package uses: one package folder, dependencies, optional dependencies and
console scripts.
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python before 3.11
    tomllib = None

HERE = Path(__file__).resolve().parent.parent
PACKAGE = "grovelink_netharvest"

# What a wheel carries of the CMake build: target name, and whether a
# platform may lack it (the companion is built on Linux only).
NATIVE_TARGETS = [("grovelink", False), ("netharvest", False), ("python_companion", True)]
# How the wheel's libraries are configured: as a release builds them, and
# nothing of the project but the libraries.
CMAKE_OPTIONS = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DREPRODUCIBLE=ON"]

# What of the package folder stays out of a wheel: compiled modules, and
# lib/, where an installed package keeps the libraries its wheel carried.
LEFT_OUT_FOLDERS = ("__pycache__", "lib")
LEFT_OUT_SUFFIXES = (".pyc", ".pyo")

# Zip entries' date when SOURCE_DATE_EPOCH is not set; zip dates start in 1980.
FIXED_ZIP_DATE = (2020, 1, 1, 0, 0, 0)
EARLIEST_ZIP_EPOCH = 315532800

# A build tool's step line: Ninja's "[12/56] ..." or make's "[ 21%] ...".
BUILD_STEP = re.compile(r"^\[\s*\d+(/\d+|%)\]")

# The project's sources that the native libraries are built from, relative
# to the checkout's root; a source distribution carries them in native/.
NATIVE_SOURCES = ["CMakeLists.txt", "cmake", "common", "grovelink", "netharvest", "host", "python/companion"]
SOURCE_COPY = "native"


def _project():
    if tomllib is None:
        raise RuntimeError("building grovelink-netharvest needs Python 3.11 or later (tomllib)")
    with open(HERE / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _dist_name(project):
    return project["name"].replace("-", "_")


def _platform_tag():
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = (HERE / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _dist_info_files(project, tag):
    """The files of the .dist-info folder, RECORD aside."""
    files = {
        "METADATA": _metadata(project),
        "WHEEL": f"Wheel-Version: 1.0\nGenerator: grovelink-netharvest native_wheel\n"
                 f"Root-Is-Purelib: {'true' if tag.endswith('-any') else 'false'}\nTag: {tag}\n",
    }
    scripts = project.get("scripts", {})
    if scripts:
        files["entry_points.txt"] = "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())
    return files


def _package_files():
    """Every file of the package folder, its modules and its data files
    (py.typed, say), sorted: (path, name in the wheel)."""
    root = HERE / PACKAGE
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in LEFT_OUT_FOLDERS)
        for name in sorted(names):
            if not name.endswith(LEFT_OUT_SUFFIXES):
                path = Path(folder) / name
                yield path, path.relative_to(HERE).as_posix()


def _zip_date():
    """The date of every zip entry: SOURCE_DATE_EPOCH, as a release sets it,
    else a fixed date."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "").strip()
    if not epoch:
        return FIXED_ZIP_DATE
    return time.gmtime(max(int(epoch), EARLIEST_ZIP_EPOCH))[:6]


def _write_wheel(wheel_directory, project, contents, tag):
    """Writes a wheel holding `contents` (archive name -> (bytes, mode)) and
    its dist-info."""
    dist_info = f"{_dist_name(project)}-{project['version']}.dist-info"
    entries = dict(contents)
    for name, text in _dist_info_files(project, tag).items():
        entries[f"{dist_info}/{name}"] = (text.encode("utf-8"), 0o644)
    record = []
    for name, (data, _) in entries.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(data)}")
    record.append(f"{dist_info}/RECORD,,")
    entries[f"{dist_info}/RECORD"] = (("\n".join(record) + "\n").encode("utf-8"), 0o644)

    wheel_name = f"{_dist_name(project)}-{project['version']}-{tag}.whl"
    date = _zip_date()
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, (data, mode) in entries.items():
            info = zipfile.ZipInfo(name, date_time=date)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def _native_source_root():
    """The folder holding the project's CMakeLists.txt and library sources."""
    for root in (HERE.parent, HERE / SOURCE_COPY):
        if (root / "CMakeLists.txt").is_file() and (root / "grovelink").is_dir():
            return root
    raise RuntimeError(f"building the wheel needs the project's C++ sources: {HERE.parent} is not the "
                       f"project's checkout and {HERE / SOURCE_COPY} holds no copy of them")


def _pip_terminal():
    """The terminal that pip, the process that runs this backend, writes its
    own output to; None when the parent is not pip or writes elsewhere (a
    pipe, a file), or the system does not tell (no /proc)."""
    parent = f"/proc/{os.getppid()}"
    try:
        with open(f"{parent}/cmdline", "rb") as f:
            arguments = [os.path.basename(a.decode(errors="replace")) for a in f.read().split(b"\0")]
        started_as_pip = any(a.startswith("pip") for a in arguments[:2]) or "-m\0pip" in "\0".join(arguments)
        target = os.readlink(f"{parent}/fd/1")
        if not started_as_pip or not target.startswith("/dev/"):
            return None
        terminal = open(target, "w", encoding="utf-8", errors="replace")
    except OSError:
        return None
    if terminal.isatty():
        return terminal
    terminal.close()
    return None


class _Progress:
    """Where the build says what it is doing. pip captures a backend's output
    and shows it only with -v or when the build fails, so under pip the
    lines go to the terminal pip writes to, when it writes to one; else to
    standard output. On a terminal the build tool's step lines replace each
    other in place."""

    def __init__(self):
        terminal = _pip_terminal()
        self.stream, self._own = (terminal, True) if terminal is not None else (sys.stdout, False)
        self.live = self.stream.isatty()
        # pip's "Building wheel for ... " line is still open on its terminal.
        self._pending_line_end = self._own
        self._step_shown = False

    def stage(self, text):
        self._write(f"grovelink-netharvest: {text}\n")

    def step(self, line):
        if not self.live:
            self._write(line + "\n")
            return
        width = shutil.get_terminal_size().columns - 1
        self._write(f"\r\033[K{line[:width]}", step=True)

    def _write(self, text, step=False):
        if self._pending_line_end or (self._step_shown and not step):
            text = "\n" + text
        self._pending_line_end, self._step_shown = False, step
        self.stream.write(text)
        self.stream.flush()

    def close(self):
        if self._step_shown:
            self._write("")
        if self._own:
            self.stream.close()


def _run(command, log, progress=None):
    """Runs `command`, its output kept in `log` and its step lines shown on
    `progress`; raises with the log's end when it fails."""
    log.append(f"$ {' '.join(command)}\n")
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace") as process:
        for line in process.stdout:
            log.append(line)
            if progress is not None and BUILD_STEP.match(line):
                progress.step(line.rstrip())
    if process.returncode != 0:
        raise RuntimeError(f"building the native libraries failed:\n{''.join(log)[-6000:]}")


def _parallel_jobs():
    """As many jobs as there are processors the process may run on (its
    affinity, which taskset or a container may narrow), or fewer when
    CMAKE_BUILD_PARALLEL_LEVEL, else JOBS, says so."""
    try:
        processors = len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        processors = os.cpu_count() or 2
    for variable in ("CMAKE_BUILD_PARALLEL_LEVEL", "JOBS"):
        value = os.environ.get(variable, "").strip()
        if value.isdigit() and int(value) > 0:
            return min(int(value), processors)
    return processors


def _build_native_libraries(build_folder=None):
    """Builds the libraries with CMake, in `build_folder` when given, else in
    a scratch folder; {file name: bytes} of each."""
    if build_folder is not None:
        return _build_in(Path(build_folder).resolve())
    with tempfile.TemporaryDirectory(prefix="grovelink-netharvest-wheel-") as scratch:
        return _build_in(Path(scratch))


def _build_in(build):
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building the wheel needs cmake and a C++20 compiler (Debian: apt-get install cmake g++)")
    source = _native_source_root()
    jobs = _parallel_jobs()
    log, progress, started = [], _Progress(), time.monotonic()
    try:
        if not (build / "CMakeCache.txt").is_file():
            configure = [cmake, "-S", str(source), "-B", str(build), *CMAKE_OPTIONS]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            progress.stage(f"configuring the native libraries with CMake ({' '.join(configure[5:])})")
            _run(configure, log)
        targets = [target for target, optional in NATIVE_TARGETS if not optional or _has_target(build, target)]
        progress.stage(f"building {', '.join(targets)} in {build} with {jobs} parallel "
                       f"job{'s' if jobs > 1 else ''}")
        _run([cmake, "--build", str(build), "--target", *targets, "--parallel", str(jobs)], log, progress)
        progress.stage(f"built in {time.monotonic() - started:.0f} s")
    finally:
        progress.close()
    libraries = {}
    for target, optional in NATIVE_TARGETS:
        found = sorted(path for pattern in (f"lib{target}.so", f"{target}.dll", f"lib{target}.dylib")
                       for path in build.rglob(pattern))
        if found:
            libraries[found[0].name] = found[0].read_bytes()
        elif not optional:
            raise RuntimeError(f"the build made no {target} library:\n{''.join(log)[-6000:]}")
    return libraries


def _has_target(build, target):
    """Whether the configured build defines the optional `target`: the
    companion is configured where its folder is (not on Windows)."""
    return target == "python_companion" and (build / "python" / "companion").is_dir()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    dist_info = f"{_dist_name(project)}-{project['version']}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, text in _dist_info_files(project, f"py3-none-{_platform_tag()}").items():
        with open(os.path.join(metadata_directory, dist_info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    contents = {name: (path.read_bytes(), 0o644) for path, name in _package_files()}
    build_folder = (config_settings or {}).get("native-build")
    for file_name, data in _build_native_libraries(build_folder).items():
        contents[f"{PACKAGE}/lib/{file_name}"] = (data, 0o755)
    return _write_wheel(wheel_directory, _project(), contents, f"py3-none-{_platform_tag()}")


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # An editable install puts this folder on the path: the checkout's files
    # are imported as they stand, and its build folders hold the libraries.
    return _write_wheel(wheel_directory, _project(), {f"{PACKAGE}.pth": ((str(HERE) + "\n").encode("utf-8"), 0o644)},
                        "py3-none-any")


def build_sdist(sdist_directory, config_settings=None):
    """The package, its backend and, in native/, the sources of the native
    libraries, so that a wheel can be built from it alone."""
    project = _project()
    base = f"{_dist_name(project)}-{project['version']}"
    sdist_name = f"{base}.tar.gz"
    source = _native_source_root()
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        sources = [(path, name) for path, name in _package_files()]
        for extra in ("pyproject.toml", "README.md", "build_backend/native_wheel.py"):
            sources.append((HERE / extra, extra))
        for item in NATIVE_SOURCES:
            path = source / item
            files = [path] if path.is_file() else sorted(p for p in path.rglob("*") if p.is_file())
            sources += [(file, f"{SOURCE_COPY}/{file.relative_to(source).as_posix()}") for file in files]
        for path, name in sources:
            sdist.add(path, arcname=f"{base}/{name}")
        pkg_info = _metadata(project).encode("utf-8")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        sdist.addfile(info, io.BytesIO(pkg_info))
    return sdist_name
