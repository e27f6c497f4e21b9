# The Python environment of the checkout: .venv, a virtual environment that
# sees the system's numpy, scipy and matplotlib (Debian's python3-* packages,
# installed for /usr/bin/python3) and holds the package of python/ installed
# editable, so that it uses the checkout's own build folders. scripts/demo
# makes it; afterwards .venv/bin/python runs the package from any shell.
#
#   source scripts/lib/python_env.sh; make_package_env ROOT
#   bash scripts/lib/python_env.sh ROOT          (the same, as a command)
#
# PACKAGE_PYTHON names another interpreter than /usr/bin/python3. Nothing is
# downloaded: the package's build backend needs no build tool, and numpy
# comes from the system.

# make_package_env ROOT: makes (or refreshes) ROOT/.venv.
make_package_env() {
    local root=$1 python=${PACKAGE_PYTHON:-/usr/bin/python3}
    "$python" -m venv --system-site-packages "$root/.venv" &&
        "$root/.venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check \
            --editable "$root/python"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    make_package_env "${1:?usage: python_env.sh ROOT}"
fi
