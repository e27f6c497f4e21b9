"""The project has one version number, set in CMakeLists.txt; the Python
package keeps a copy (pyproject.toml for pip, grovelink_netharvest.__version__
and the command line's --version at run time). This fails when a copy
differs from the project's version.

    python3 version_agrees.py PROJECT_VERSION CHECKOUT
"""

import os
import re
import subprocess
import sys
from pathlib import Path


def pyproject_version(checkout):
    text = (checkout / "python" / "pyproject.toml").read_text(encoding="utf-8")
    project = re.search(r"^\[project\]$(.*?)(?=^\[|\Z)", text, re.M | re.S)
    found = re.search(r'^version\s*=\s*"([^"]*)"', project.group(1) if project else "", re.M)
    return found.group(1) if found else None


def main(version, checkout):
    checkout = Path(checkout)
    environment = dict(os.environ, PYTHONPATH=str(checkout / "python"), PYTHONDONTWRITEBYTECODE="1")
    package = subprocess.run([sys.executable, "-c", "import grovelink_netharvest; print(grovelink_netharvest.__version__)"],
                             capture_output=True, text=True, env=environment)
    command_line = subprocess.run([sys.executable, "-m", "grovelink_netharvest", "--version"],
                                  capture_output=True, text=True, env=environment)
    found = {
        "python/pyproject.toml": pyproject_version(checkout),
        "grovelink_netharvest.__version__": package.stdout.strip() or package.stderr.strip(),
        "python3 -m grovelink_netharvest --version": command_line.stdout.strip() or command_line.stderr.strip(),
    }
    wanted = {
        "python/pyproject.toml": version,
        "grovelink_netharvest.__version__": version,
        "python3 -m grovelink_netharvest --version": f"grovelink-netharvest {version}",
    }
    wrong = [f"{where}: {found[where]!r}, not {wanted[where]!r}" for where in wanted if found[where] != wanted[where]]
    for line in wrong:
        print(line)
    print(f"the project's version {version}: {len(wanted) - len(wrong)} of {len(wanted)} places agree")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
