# Shared by the scripts: where things are, installing what is missing, and
# building the Linux libraries.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# While another installation holds the package lock, apt-get waits for it
# up to this many seconds instead of failing at once.
apt_lock_timeout=${APT_LOCK_TIMEOUT:-600}

# A download that fails (a mirror that does not answer, a package list that
# changed under apt) is tried again, at most this many times in all, waiting
# a little longer before each new try.
download_attempts=${DOWNLOAD_ATTEMPTS:-3}
download_wait=${DOWNLOAD_WAIT:-15}

# with_retries WHAT COMMAND...: runs COMMAND up to $download_attempts times
# until it succeeds, waiting $download_wait seconds before the second try and
# twice that before the third, and so on. Each failure says what failed, with
# its exit status; the last one fails the call.
with_retries() {
    local what=$1 attempt=1 status=0
    shift
    while :; do
        status=0
        "$@" || status=$?
        [ $status -ne 0 ] || return 0
        if [ "$attempt" -ge "$download_attempts" ]; then
            echo "$what failed (exit status $status), $attempt tries in all; giving up" >&2
            return $status
        fi
        echo "$what failed (exit status $status, try $attempt of $download_attempts);" \
            "trying again in $((download_wait * attempt)) s" >&2
        sleep $((download_wait * attempt))
        attempt=$((attempt + 1))
        # A failed install may come from package lists that are out of date.
        apt_updated=no
    done
}

# apt-get's own messages say which mirror or package failed; these lines say
# which step.
apt_updated=no
apt_get_install() {
    local status=0
    if [ "$apt_updated" = no ]; then
        apt-get -o DPkg::Lock::Timeout="$apt_lock_timeout" update -qq || status=$?
        [ $status -eq 0 ] || { echo "apt-get update failed" >&2; return $status; }
        apt_updated=yes
    fi
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_timeout" \
        install -y -qq --no-install-recommends "$@" >/dev/null || status=$?
    [ $status -eq 0 ] || echo "apt-get install $* failed" >&2
    return $status
}

apt_install() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: $* (run as root, or install them)" >&2
        return 1
    fi
    with_retries "installing $*" apt_get_install "$@"
}

# Installs each Debian package of the list that is not installed yet.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        apt_install "${missing[@]}"
    fi
}

ensure_build_tools() {
    ensure_packages cmake ninja-build g++ libgtest-dev python3
}

# What the Python package's tests use: numpy, scipy, matplotlib and pandas,
# venv and pip, which the install shown in docs/python.md uses (Debian
# leaves them out of python3), mypy, which checks the package's types, and
# dask and distributed, on which the package clusters past one machine.
python_test_packages=(python3-numpy python3-scipy python3-matplotlib python3-pandas python3-venv python3-pip
    python3-mypy python3-dask python3-distributed)

# The Linux build that scripts/test and scripts/test-python share.
test_build=$root/build
test_build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# configure_build FOLDER [cmake options...]: the Linux build in FOLDER, with Ninja.
configure_build() {
    local folder=$1
    shift
    cmake -S "$root" -B "$folder" -G Ninja "$@" >/dev/null
}

# configure_and_build FOLDER [cmake options...]
configure_and_build() {
    configure_build "$@"
    cmake --build "$1" -j "$jobs"
}
