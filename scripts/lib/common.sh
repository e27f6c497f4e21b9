# Shared by the scripts: where things are, installing what is missing, and
# building the Linux libraries.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

apt_updated=no
apt_install() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: $* (run as root, or install them)" >&2
        return 1
    fi
    if [ "$apt_updated" = no ]; then
        apt-get update -qq
        apt_updated=yes
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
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

# configure_and_build FOLDER [cmake options...]
configure_and_build() {
    local folder=$1
    shift
    cmake -S "$root" -B "$folder" -G Ninja "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
}
