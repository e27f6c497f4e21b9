#!/usr/bin/env bash
# The Windows deliverables: builds the DLLs and hosts for 32-bit and 64-bit
# Windows (scripts/build-windows), checks their export and import tables and
# their code, and runs under Wine, against each architecture's real DLLs, the
# shared case table (tests/cases, CR LF line ends), the unit tests and the
# differential test cross-built for Windows, the C hosts of docs/windows.md
# (linked through the import libraries, and loading the DLLs by name) on the
# example jobs, and runs that must fail (a wrong DLL, an altered expected
# file): scripts/lib/wine-suite.sh. Its parts live in scripts/lib by concern:
# windows-pe-checks.sh, windows-link-hosts.sh, windows-wine-runs.sh and
# windows-x86-32.sh.
#
# The 64-bit DLLs run under wine64 here. The 32-bit DLLs run under 32-bit
# Wine, which needs a kernel that runs 32-bit x86 code:
#   - where this machine's kernel does, here;
#   - where it does not (no ia32 emulation), inside an emulated x86_64 machine
#     whose own kernel does (scripts/lib/guest.sh; its disk image is made once
#     and cached under /var/cache);
#   - where neither can be done (not root and no cached image, or no x86_64
#     host), the script says so in one NOTE line and runs a substitute: the
#     case table against a 32-bit x86 Linux build (-m32, SSE2 arithmetic)
#     through qemu-i386 user emulation.
# Whatever the script changes on the machine (binfmt_misc entries switched off
# for a probe or registered for qemu-i386) is undone when it exits, however it
# exits. The Wine prefixes stay inside build-windows. See docs/windows.md.
#
#   bash scripts/test.d/windows.sh              everything
#   bash scripts/test.d/windows.sh --win32      only the 32-bit DLLs (the emulated run, here)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
source "$root/scripts/lib/checks.sh"
source "$root/scripts/lib/guest.sh"
source "$root/scripts/lib/guest-image.sh"

windows=$root/build-windows
linux32=$root/build-linux32
native=$root/build
suite=$root/scripts/lib/wine-suite.sh
# Seconds the whole 32-bit suite may take inside the emulated machine.
guest_time_limit=${GUEST_TIME_LIMIT:-2400}
# The share of the differential test's jobs run under the emulated machine:
# a tenth of each table, so that every job shape meets the 32-bit build
# (its index arithmetic, its address space, its SSE2 arithmetic), while the
# native builds run every job.
guest_differential_percent=${GUEST_DIFFERENTIAL_PERCENT:-10}

# step TEXT COMMAND...: a step that the checks need; a failing step ends the script.
step() {
    local text=$1
    shift
    local start
    start=$(now)
    if ! "$@"; then
        echo "  FAIL  $text ($(since "$start"))"
        checks_failed=$((checks_failed + 1))
        check_failures+=("$text")
        report_checks windows "$total_start" || true
        exit 1
    fi
    echo "  done  $text ($(since "$start"))"
}

fail() {
    echo "        $*" >&2
    return 1
}

# quietly COMMAND...: shows the command's output only when it fails.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    [ $status -eq 0 ] || cat "$log"
    rm -f "$log"
    return $status
}

# ---------------------------------------------------------------- undoing changes

# Every change made to the machine is listed here as the command that undoes
# it; the list runs, last change first, when the script exits for any reason.
undo_list=()
undo_later() { undo_list+=("$1"); }
undo_all() {
    local i
    for ((i = ${#undo_list[@]} - 1; i >= 0; i--)); do
        eval "${undo_list[i]}" 2>/dev/null || echo "        could not undo: ${undo_list[i]}" >&2
    done
    undo_list=()
}
trap undo_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------- installing

ensure_i386_architecture() {
    grep -qx i386 <<<"$(dpkg --print-foreign-architectures)" && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "the i386 architecture is not enabled (run as root, or: dpkg --add-architecture i386)" >&2
        return 1
    fi
    dpkg --add-architecture i386
    apt_updated=no
}

install_windows_tools() {
    ensure_packages cmake ninja-build g++ libgtest-dev binutils googletest \
        g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64
}

source "$root/scripts/lib/windows-pe-checks.sh"

source "$root/scripts/lib/windows-link-hosts.sh"

source "$root/scripts/lib/windows-wine-runs.sh"

source "$root/scripts/lib/windows-x86-32.sh"

# ---------------------------------------------------------------- the run

# Sourced (for trying a function by hand), it defines the functions only.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

architectures=(win32 win64)
case ${1:-} in
    "") ;;
    --win32) architectures=(win32) ;;
    *)
        echo "usage: bash scripts/test.d/windows.sh [--win32]" >&2
        exit 2
        ;;
esac

total_start=$(now)
echo "-- tools"
step "Windows tools installed" install_windows_tools
step "case runner built" ensure_case_runner

echo "-- the deliverables"
# The unit tests and the differential test run against the 32-bit build, the
# product; the 64-bit DLLs run the case table.
step "built into build-windows/dist/win32, with the tests" quietly "$root/scripts/build-windows" --tests win32
if [[ " ${architectures[*]} " == *" win64 "* ]]; then
    step "built into build-windows/dist/win64" quietly "$root/scripts/build-windows" win64
fi
check "PE checks refuse wrong DLLs (decorated name, libstdc++ import, cdecl, x87)" checks_refuse_bad_dlls
for arch in "${architectures[@]}"; do
    check_deliverables "$windows/dist/$arch" "${arch#win}"
done
step "wrong inputs for the runs that must fail" wrong_inputs "$windows/wrong/win32" i686-w64-mingw32-g++
step "C hosts of docs/windows.md built against dist/win32" build_link_hosts win32
if [[ " ${architectures[*]} " == *" win64 "* ]]; then
    step "wrong inputs for the 64-bit runs" wrong_inputs "$windows/wrong/win64" x86_64-w64-mingw32-g++
    step "C hosts of docs/windows.md built against dist/win64" build_link_hosts win64

    echo "-- the 64-bit DLLs under wine64"
    step "64-bit Wine prefix in build-windows/wineprefix-win64" wine_prefix "$windows/wineprefix-win64" win64
    run_suite_here win64 "$windows/wineprefix-win64"
    report_suite win64 "$windows/suite-win64"
fi

echo "-- the 32-bit DLLs under 32-bit Wine"
if kernel_runs_i386; then
    step "32-bit Wine installed" eval 'ensure_i386_architecture && ensure_packages wine32:i386'
    step "32-bit Wine prefix in build-windows/wineprefix-win32" wine_prefix "$windows/wineprefix-win32" win32
    run_suite_here win32 "$windows/wineprefix-win32"
    report_suite win32 "$windows/suite-win32"
elif can_emulate; then
    echo "        this machine's kernel runs no 32-bit x86 code: the 32-bit DLLs run in an emulated x86_64 machine"
    step "the emulated machine's image in $(guest_image_folder)" ensure_guest_image
    start=$(now)
    if run_suite_emulated; then
        echo "  done  the emulated machine ran the suite ($(since "$start"))"
    fi
    report_suite "win32 (emulated machine)" "$windows/suite-win32-emulated"
else
    echo "  NOTE  this machine can neither run 32-bit x86 code nor make the emulated machine (it needs root once)," \
        "so the 32-bit DLLs cannot run here; running the substitute instead: a 32-bit Linux build under qemu-i386"
    skip "32-bit DLLs under 32-bit Wine (needs a kernel that runs 32-bit x86 code, or root to make the emulated machine)"
    echo "-- the case table against a 32-bit x86 Linux build (-m32 -msse2 -mfpmath=sse)"
    step "32-bit Linux tools installed" ensure_packages g++-multilib qemu-user-static
    step "built in build-linux32" build_linux32
    step "32-bit programs can run" ensure_i386_programs_run
    echo "        (run by: $(i386_runner | sed 's/kernel/the kernel itself/; s/emulator/qemu-i386 in binfmt_misc/'))"
    check "32-bit main1-host runs" linux32_host_runs
    check "case table, 32-bit Linux libraries (LF)" \
        run_cases lf "$linux32/host/main1-host" "$linux32" grovelink/libgrovelink.so netharvest/libnetharvest.so
fi

report_checks windows "$total_start"
