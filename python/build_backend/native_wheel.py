"""The package's own build backend, with nothing but the standard library,
so that `pip install ./python` needs no download (setuptools or any other
build tool) and works on a machine that reaches no package index.

A wheel carries the native libraries: the backend builds grovelink,
netharvest and the package's companion library with CMake, from the
project's sources and as the project builds them (Release, the same
compiler flags), into a scratch folder, and puts them in the package's
lib/ folder, where the installed package finds them from any folder. The
sources are the checkout's (python/ is inside it) or, in a source
distribution, the copy of them it carries in native/. Building needs cmake
and a C++20 compiler (Debian: apt-get install cmake g++; ninja-build is
used when present). CMAKE_BUILD_PARALLEL_LEVEL, else JOBS, caps the build's
parallel jobs.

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
import shutil
import subprocess
import sysconfig
import tarfile
import tempfile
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
    root = HERE / PACKAGE
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in ("__pycache__", "lib"))
        for name in sorted(names):
            if name.endswith(".py") or name == "py.typed":
                path = Path(folder) / name
                yield path, path.relative_to(HERE).as_posix()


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
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, (data, mode) in entries.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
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


def _run(command, log):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log.append(f"$ {' '.join(command)}\n{done.stdout}")
    if done.returncode != 0:
        raise RuntimeError(f"building the native libraries failed:\n{''.join(log)[-6000:]}")


def _build_native_libraries():
    """Builds the libraries with CMake; {file name: bytes} of each."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building the wheel needs cmake and a C++20 compiler (Debian: apt-get install cmake g++)")
    source = _native_source_root()
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.environ.get("JOBS") or str(os.cpu_count() or 2)
    log = []
    with tempfile.TemporaryDirectory(prefix="grovelink-netharvest-wheel-") as build:
        configure = [cmake, "-S", str(source), "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        _run(configure, log)
        libraries = {}
        for target, optional in NATIVE_TARGETS:
            if not optional or _has_target(build, target):
                _run([cmake, "--build", build, "--target", target, "--parallel", jobs], log)
        for target, optional in NATIVE_TARGETS:
            found = sorted(path for pattern in (f"lib{target}.so", f"{target}.dll", f"lib{target}.dylib")
                           for path in Path(build).rglob(pattern))
            if found:
                libraries[found[0].name] = found[0].read_bytes()
            elif not optional:
                raise RuntimeError(f"the build made no {target} library:\n{''.join(log)[-6000:]}")
        return libraries


def _has_target(build, target):
    """Whether the configured build defines the optional `target`: the
    companion is configured where its folder is (not on Windows)."""
    return target == "python_companion" and (Path(build) / "python" / "companion").is_dir()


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
    for file_name, data in _build_native_libraries().items():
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
