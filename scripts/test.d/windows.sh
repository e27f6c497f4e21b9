#!/usr/bin/env bash
# The Windows deliverables: builds the DLLs and hosts for 32-bit and 64-bit
# Windows (scripts/build-windows), checks their export and import tables and
# their code, and runs under Wine, against each architecture's real DLLs, the
# shared case table (tests/cases, CR LF line ends), the unit tests and the
# differential test cross-built for Windows, the C hosts of docs/windows.md
# (linked through the import libraries, and loading the DLLs by name) on the
# example jobs, and runs that must fail (a wrong DLL, an altered expected
# file): scripts/lib/wine-suite.sh.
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
# The share of the differential test's jobs run under the emulated machine.
guest_differential_percent=${GUEST_DIFFERENTIAL_PERCENT:-25}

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

# ---------------------------------------------------------------- PE checks

objdump_for() {
    if [[ $(i686-w64-mingw32-objdump -f "$1" 2>/dev/null) == *"file format pei-i386"* ]]; then
        echo i686-w64-mingw32-objdump
    else
        echo x86_64-w64-mingw32-objdump
    fi
}

pe_exports() {
    "$(objdump_for "$1")" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p'
}

pe_imports() { "$(objdump_for "$1")" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# The DLL exports main1 under exactly that name, and nothing else.
exports_only_main1() {
    local names
    names=$(pe_exports "$1")
    [ "$names" = main1 ] || fail "$(basename "$1") exports [$(echo $names)], not exactly [main1]"
}

# Every imported DLL is one of the system's own: KERNEL32 and the C runtime.
imports_only_system_dlls() {
    local names bad=() name
    names=$(pe_imports "$1")
    [ -n "$names" ] || { fail "$(basename "$1"): no import table found"; return 1; }
    for name in $names; do
        case ${name,,} in
            kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
            *) bad+=("$name") ;;
        esac
    done
    [ ${#bad[@]} -eq 0 ] || fail "$(basename "$1") imports non-system DLLs: ${bad[*]} (all imports: $(echo $names))"
}

# The host finds main1 at run time, by name.
host_loads_by_name() {
    local table
    table=$("$(objdump_for "$1")" -p "$1")
    grep -q 'LoadLibraryA' <<<"$table" && grep -q 'GetProcAddress' <<<"$table" ||
        fail "$(basename "$1") does not import LoadLibraryA and GetProcAddress"
}

# Disassembly of the function at the address that the export table gives
# for main1 (32-bit DLLs).
main1_code() {
    local dll=$1 rva base address symbol
    rva=$(i686-w64-mingw32-objdump -p "$dll" |
        awk '/^Export Address Table -- Ordinal Base/ { on = 1; next } on && /Export RVA/ && !done { print $(NF - 2); done = 1 }')
    base=$(i686-w64-mingw32-objdump -p "$dll" | awk '$1 == "ImageBase" && !done { print $2; done = 1 }')
    [ -n "$rva" ] && [ -n "$base" ] || { fail "$(basename "$dll"): no export address or image base"; return 1; }
    address=$(printf '%08x' $((16#$base + 16#$rva)))
    symbol=$(i686-w64-mingw32-nm "$dll" | awk -v a="$address" 'tolower($1) == a && $2 ~ /^[Tt]$/ && $3 !~ /^\./ && !done { print $3; done = 1 }')
    [ -n "$symbol" ] || { fail "$(basename "$dll"): no symbol at main1's address $address (stripped?)"; return 1; }
    i686-w64-mingw32-objdump -d --no-show-raw-insn "$dll" |
        awk -v s="<$symbol>:" '$2 == s { on = 1; next } on && /^$/ { on = 0 } on'
}

# main1 uses the standard calling convention: the callee removes its one
# 4-byte argument ("ret $0x4"), and never returns without doing so.
main1_is_stdcall() {
    local code
    code=$(main1_code "$1") || return 1
    [ -n "$code" ] || { fail "$(basename "$1"): main1's code not found"; return 1; }
    grep -Eq '[[:space:]]ret[[:space:]]+\$0x4$' <<<"$code" ||
        fail "$(basename "$1"): main1 has no 'ret \$0x4': not __stdcall with one pointer argument" || return 1
    ! grep -Eq '[[:space:]]ret[[:space:]]*$' <<<"$code" ||
        fail "$(basename "$1"): main1 has a plain 'ret' (caller-cleans convention)"
}

# The libraries' own code (their namespaces and main1) does no x87 arithmetic
# and no fused multiply-add: every operation is an SSE2 double operation.
# Loads and stores of the x87 stack (returning a double, converting a 64-bit
# integer) round nothing and are allowed.
arithmetic_is_sse2() {
    local listing own
    listing=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$1" |
        awk '/^[0-9a-f]+ <.*>:$/ { symbol = $2; next }
             symbol ~ /^<(__ZN(9grovelink|10netharvest)|_main1@4)/ && NF >= 2 { print symbol, $2 }')
    own=$(cut -d' ' -f1 <<<"$listing" | sort -u | wc -l)
    [ "$own" -gt 0 ] || { fail "$(basename "$1"): none of the libraries' own functions found (stripped?)"; return 1; }
    local bad
    bad=$(grep -E ' (f(i?(add|sub|subr|mul|div|divr)[lsp]*|sqrt|prem1?|scale|rndint)|vfn?m(add|sub)[0-9a-z]*)$' <<<"$listing" |
        sort | uniq -c | head -5 || true)
    [ -z "$bad" ] || fail "$(basename "$1"): x87 or FMA arithmetic in the libraries' code: $(echo $bad)"
}

all_present() {
    local folder=$1 name missing=()
    shift
    for name in "$@"; do [ -f "$folder/$name" ] || missing+=("$name"); done
    [ ${#missing[@]} -eq 0 ] || fail "missing in $folder: ${missing[*]}"
}

check_deliverables() {
    local dist=$1 bits=$2 file expected=(grovelink.dll main1-host.exe)
    if [ -f "$root/netharvest/CMakeLists.txt" ]; then expected+=(netharvest.dll); fi
    check "$bits-bit files in ${dist#"$root"/}: ${expected[*]}" all_present "$dist" "${expected[@]}"
    for file in "$dist"/*.dll; do
        [ -f "$file" ] || continue
        check "$bits-bit $(basename "$file"): exports main1 by exactly that name" exports_only_main1 "$file"
        check "$bits-bit $(basename "$file"): imports only KERNEL32 and the C runtime" imports_only_system_dlls "$file"
        if [ "$bits" = 32 ]; then
            check "$bits-bit $(basename "$file"): main1 is __stdcall (ret \$0x4)" main1_is_stdcall "$file"
            check "$bits-bit $(basename "$file"): SSE2 arithmetic only (no x87, no FMA)" arithmetic_is_sse2 "$file"
        fi
    done
    [ -f "$dist/main1-host.exe" ] || return 0
    check "$bits-bit main1-host.exe: imports only KERNEL32 and the C runtime" imports_only_system_dlls "$dist/main1-host.exe"
    check "$bits-bit main1-host.exe: finds main1 with LoadLibraryA/GetProcAddress" host_loads_by_name "$dist/main1-host.exe"
}

# The checks above must fail on DLLs that are wrong in each way they test.
checks_refuse_bad_dlls() {
    local dir status=0
    dir=$(mktemp -d)
    cat >"$dir/string.cpp" <<'EOF'
#include <string>
extern "C" __declspec(dllexport) int __stdcall main1(const char* p) { return static_cast<int>(std::string(p).size()); }
EOF
    cat >"$dir/cdecl.cpp" <<'EOF'
extern "C" __declspec(dllexport) int main1(const char* p) { return p ? 1 : 0; }
EOF
    cat >"$dir/x87.cpp" <<'EOF'
namespace grovelink { double add(double x, double y) { return x + y; } }
extern "C" __declspec(dllexport) int __stdcall main1(const char* p) { return static_cast<int>(grovelink::add(p ? 1.0 : 0.5, 2.0)); }
EOF
    local cxx="i686-w64-mingw32-g++ -O2 -shared"
    $cxx -o "$dir/decorated.dll" "$dir/string.cpp" -static &&
        $cxx -o "$dir/dynamic.dll" "$dir/string.cpp" -Wl,--kill-at &&
        $cxx -o "$dir/cdecl.dll" "$dir/cdecl.cpp" -Wl,--kill-at -static &&
        $cxx -o "$dir/x87.dll" "$dir/x87.cpp" -Wl,--kill-at -static -mfpmath=387 &&
        $cxx -o "$dir/good.dll" "$dir/x87.cpp" -Wl,--kill-at -static -msse2 -mfpmath=sse ||
        { fail "cannot build the test DLLs"; rm -rf "$dir"; return 1; }
    exports_only_main1 "$dir/decorated.dll" 2>/dev/null && { fail "export check passed main1@4"; status=1; }
    imports_only_system_dlls "$dir/dynamic.dll" 2>/dev/null && { fail "import check passed libstdc++-6.dll"; status=1; }
    main1_is_stdcall "$dir/cdecl.dll" 2>/dev/null && { fail "calling convention check passed a cdecl main1"; status=1; }
    arithmetic_is_sse2 "$dir/x87.dll" 2>/dev/null && { fail "arithmetic check passed x87 code"; status=1; }
    # ...and pass one built the right way.
    exports_only_main1 "$dir/good.dll" && imports_only_system_dlls "$dir/good.dll" &&
        main1_is_stdcall "$dir/good.dll" && arithmetic_is_sse2 "$dir/good.dll" || status=1
    rm -rf "$dir"
    return $status
}


# A DLL that loads and exports main1 the right way but does no work: main1
# returns 0 and writes nothing. The case table must fail against it.
# wrong_inputs FOLDER COMPILER: FOLDER/wrong.dll and FOLDER/cases, a copy of
# one case with its first expected line altered.
wrong_inputs() {
    local folder=$1 compiler=$2 original
    rm -rf "$folder"
    mkdir -p "$folder/cases/grovelink"
    printf '%s\n' 'extern "C" __declspec(dllexport) int __stdcall main1(const char*) { return 0; }' >"$folder/wrong.cpp"
    "$compiler" -O2 -shared -static -Wl,--kill-at -o "$folder/wrong.dll" "$folder/wrong.cpp" ||
        { fail "cannot build the wrong DLL"; return 1; }
    original=$(grep -l '^--- expect ' "$root"/tests/cases/grovelink/*.case | head -n 1)
    [ -n "$original" ] || { fail "no grovelink case with an expected file"; return 1; }
    awk 'altered == 0 && previous ~ /^--- expect / { $0 = "9" $0; altered = 1 } { print; previous = $0 }' \
        "$original" >"$folder/cases/grovelink/$(basename "$original")"
    ! cmp -s "$original" "$folder/cases/grovelink/$(basename "$original")" || { fail "the case was not altered"; return 1; }
}

# ---------------------------------------------------------------- the hosts of docs/windows.md

# build_link_hosts ARCH: the C hosts of docs/windows.md (tests/hosts), built
# against dist/ARCH as a host's developer builds them against a release, in
# build-windows/link-hosts/ARCH: linked-grovelink.exe through grovelink.lib
# (the import library's MSVC name), linked-netharvest.exe through
# libnetharvest.dll.a (its MinGW name), and by-name.exe, which loads a DLL by
# its name; the DLLs beside them, with wrong.dll (which does no work); and in
# expected/EXAMPLE/ the files that the Linux build writes for each example job.
build_link_hosts() {
    local arch=$1 compiler dist=$windows/dist/$1 out=$windows/link-hosts/$1 example
    case $arch in win32) compiler=i686-w64-mingw32-gcc ;; *) compiler=x86_64-w64-mingw32-gcc ;; esac
    rm -rf "$out"
    mkdir -p "$out"
    local flags=(-std=c11 -O2 -Wall -Wextra -Werror -pedantic -I"$dist")
    "$compiler" "${flags[@]}" -o "$out/linked-grovelink.exe" "$root/tests/hosts/linked.c" "$dist/grovelink.lib" &&
        "$compiler" "${flags[@]}" -o "$out/linked-netharvest.exe" "$root/tests/hosts/linked.c" "$dist/libnetharvest.dll.a" &&
        "$compiler" "${flags[@]}" -o "$out/by-name.exe" "$root/tests/hosts/by_name.c" || return 1
    cp "$dist"/*.dll "$windows/wrong/$arch/wrong.dll" "$out/"
    for example in grovelink netharvest; do
        mkdir -p "$out/expected/$example"
        cp "$root/examples/$example"/* "$out/expected/$example/"
        (cd "$out/expected/$example" && "$native/host/main1-host" "$native/$example/lib$example.so" job.meta) >/dev/null ||
            { fail "the Linux build failed on the $example example"; return 1; }
        # What the job wrote stays; its inputs go.
        for input in "$root/examples/$example"/*; do rm -f "$out/expected/$example/$(basename "$input")"; done
        [ -n "$(ls "$out/expected/$example")" ] || { fail "the $example example wrote nothing on Linux"; return 1; }
    done
}

# ---------------------------------------------------------------- running under Wine

ensure_case_runner() {
    if [ -f "$native/CMakeCache.txt" ]; then
        quietly cmake --build "$native" -j "$jobs" --target case_table main1-host grovelink netharvest
    else
        quietly configure_and_build "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
}

# A Wine prefix, booted once; a prefix whose boot did not finish is made anew.
# wine_prefix FOLDER ARCH
wine_prefix() {
    local prefix=$1 arch=$2
    [ -f "$prefix/.booted" ] && return 0
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
        timeout 600 wine wineboot --init >"$prefix.log" 2>&1 </dev/null ||
        { cat "$prefix.log" >&2; return 1; }
    WINEPREFIX=$prefix timeout 60 wineserver -w || true
    touch "$prefix/.booted"
}

# The settings of one run of the suite, for ARCH (win32 or win64), as
# assignments for the environment.
# suite_settings ARCH OUT PREFIX
suite_settings() {
    local arch=$1
    printf '%s\n' "SUITE_ROOT=$root" "SUITE_BUILD=$windows/$arch" "SUITE_DIST=$windows/dist/$arch" \
        "SUITE_RUNNER=$native/tests/case_table" "SUITE_OUT=$2" "SUITE_WRONG=$windows/wrong/$arch" \
        "SUITE_HOSTS=$windows/link-hosts/$arch" \
        "WINEPREFIX=$3" "WINEARCH=$arch" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d" "DISPLAY="
}

# run_suite_here ARCH PREFIX: the suite on this machine.
run_suite_here() {
    local arch=$1 prefix=$2 out=$windows/suite-$1 settings
    rm -rf "$out"
    mkdir -p "$out"
    mapfile -t settings < <(suite_settings "$arch" "$out" "$prefix")
    env "${settings[@]}" bash "$suite" >"$out/suite.log" 2>&1 || true
}

# run_suite_emulated: the 32-bit suite inside the emulated machine, which sees
# the source tree at the same path as here.
run_suite_emulated() {
    local out=$windows/suite-win32-emulated job settings line
    rm -rf "$out"
    mkdir -p "$out"
    mapfile -t settings < <(suite_settings win32 "$out" "$guest_wineprefix")
    settings+=("GROVELINK_DIFFERENTIAL_PERCENT=$guest_differential_percent")
    job=$out/job.sh
    {
        echo "# Run by the emulated machine: the source tree at the path it has here, then the suite."
        echo "mkdir -p $(printf %q "$root") && mount --bind /share $(printf %q "$root") || exit 1"
        # Wine maps the programs and DLLs into memory: it does so from
        # copies in memory, at the same paths, not from the shared folder.
        for folder in "$windows/win32/bin" "$windows/dist/win32" "$windows/wrong/win32" "$windows/link-hosts/win32"; do
            printf 'mkdir -p %q && cp -a %q/. %q/ && mount --bind %q %q || exit 1\n' \
                "/tmp/copy$folder" "$folder" "/tmp/copy$folder" "/tmp/copy$folder" "$folder"
        done
        printf 'export'
        for line in "${settings[@]}"; do printf ' %q' "$line"; done
        echo
        echo "bash $(printf %q "$suite") >$(printf %q "$out/suite.log") 2>&1"
    } >"$job"
    guest_boot "$(guest_image_folder)" "$root" "${job#"$root"/}" "$guest_time_limit" || {
        fail "the emulated machine did not finish the suite; its console log: $out/console.log"
        guest_report_failure "$out/console.log"
        return 1
    }
}

# report_suite LABEL OUT: one counted check per line of the suite's results.
report_suite() {
    local label=$1 out=$2 expected status seconds name number=0 finished=no
    if [ ! -f "$out/results" ]; then
        check_result "$label: the suite ran" 1 0
        guest_report_failure "$out/suite.log"
        return 0
    fi
    while read -r expected status seconds name; do
        if [ "$expected" = "done" ]; then
            finished=yes
            continue
        fi
        number=$((number + 1))
        local ok=1 what=$name
        if [ "$expected" = fail ]; then
            what="$name fails"
            [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] && ok=0
        else
            [ "$status" -eq 0 ] && ok=0
        fi
        check_result "$label: $what" "$ok" "$seconds"
        [ $ok -eq 0 ] || guest_report_failure "$out/$number.log"
    done <"$out/results"
    if [ $finished = no ]; then
        check_result "$label: the suite ran to its end" 1 0
        guest_report_failure "$out/suite.log"
    fi
}

# ---------------------------------------------------------------- 32-bit x86 code

# Which program the kernel actually runs when asked to start a 32-bit x86
# program: the program itself, an emulator registered in binfmt_misc
# (qemu-i386), or nothing. The probe is a tiny static 32-bit program that
# waits for a signal; while it waits, /proc/PID/exe names what runs.
i386_runner() {
    local dir pid exe="" self tries
    dir=$(mktemp -d)
    printf '.globl _start\n_start:\n\tmovl $29, %%eax\n\tint $0x80\n\tjmp _start\n' >"$dir/probe.s"
    if ! { as --32 -o "$dir/probe.o" "$dir/probe.s" && ld -m elf_i386 -o "$dir/probe" "$dir/probe.o"; } >/dev/null 2>&1; then
        rm -rf "$dir"
        echo none
        return
    fi
    self=$(readlink /proc/$$/exe)
    "$dir/probe" 2>/dev/null &
    pid=$!
    for tries in $(seq 100); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || exe=""
        [ -n "$exe" ] && [ "$exe" != "$self" ] && break
        # A probe that could not start has ended: gone, or a zombie.
        [ -r "/proc/$pid/stat" ] || break
        [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
        sleep 0.05
    done
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
    rm -rf "$dir"
    case $exe in
        "$dir/probe") echo kernel ;;
        "" | "$self") echo none ;;
        *) echo emulator ;;
    esac
}

# The enabled binfmt_misc entries that hand 32-bit x86 programs to qemu.
qemu_i386_entries() {
    local entry
    for entry in /proc/sys/fs/binfmt_misc/*; do
        case $(basename "$entry") in register | status) continue ;; esac
        if grep -qx enabled "$entry" 2>/dev/null && grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null; then
            echo "$entry"
        fi
    done
}

# Whether the kernel itself runs 32-bit x86 programs. Where qemu-i386 is
# registered it takes every 32-bit program first, so its entries are switched
# off for the moment of the probe (as root) and on again at once, and at the
# latest when the script exits.
kernel_runs_i386() {
    local runner entries entry
    runner=$(i386_runner)
    [ "$runner" = emulator ] || { [ "$runner" = kernel ]; return; }
    [ "$(id -u)" -eq 0 ] || return 1
    entries=$(qemu_i386_entries)
    [ -n "$entries" ] || return 1
    for entry in $entries; do
        undo_later "echo 1 >$(printf %q "$entry")"
        echo 0 >"$entry"
    done
    runner=$(i386_runner)
    undo_all
    [ "$runner" = kernel ]
}

# Whether the emulated machine can be used: an x86_64 machine with QEMU, and
# either its image in the cache or root to make it. WINDOWS_NO_EMULATION=1
# says no (to try the substitute).
can_emulate() {
    [ "${WINDOWS_NO_EMULATION:-}" != 1 ] || return 1
    [ "$(uname -m)" = x86_64 ] || return 1
    guest_image_ready || [ "$(id -u)" -eq 0 ]
}

ensure_guest_image() {
    ensure_packages qemu-system-x86 debootstrap e2fsprogs
    guest_image_ready && return 0
    guest_build_image
}

# Makes 32-bit x86 Linux programs run: natively, or through qemu-i386
# registered in binfmt_misc (as root, for the length of the script).
ensure_i386_programs_run() {
    kernel_runs_i386 && return 0
    [ -z "$(qemu_i386_entries)" ] || return 0
    local misc=/proc/sys/fs/binfmt_misc
    if [ "$(id -u)" -ne 0 ]; then
        echo "32-bit programs cannot run: register qemu-i386 in binfmt_misc as root" >&2
        return 1
    fi
    if [ ! -e "$misc/register" ]; then
        mount -t binfmt_misc binfmt_misc "$misc"
        undo_later "umount $misc"
    fi
    if [ "$(cat "$misc/status")" != enabled ]; then
        echo 1 >"$misc/status"
        undo_later "echo 0 >$misc/status"
    fi
    if [ -e "$misc/qemu-i386" ]; then
        echo 1 >"$misc/qemu-i386"
        undo_later "echo 0 >$misc/qemu-i386"
    else
        echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
            >"$misc/register"
        undo_later "echo -1 >$misc/qemu-i386"
    fi
    [ "$(i386_runner)" = emulator ] || { fail "qemu-i386 registered, but 32-bit programs still do not run"; return 1; }
    echo "        registered qemu-i386 in binfmt_misc until the script ends"
}

# run_cases LINE_END HOST_COMMAND LIBRARY_FOLDER GROVELINK_FILE NETHARVEST_FILE
run_cases() {
    local line_end=$1 host=$2 libraries=$3 grovelink=$4 netharvest=$5
    local -a environment=("CASE_DIR=$root/tests/cases" "CASE_HOST=$host" "CASE_LINE_END=$line_end"
        "CASE_GROVELINK=$libraries/$grovelink")
    if [ -f "$libraries/$netharvest" ]; then
        environment+=("CASE_NETHARVEST=$libraries/$netharvest")
    fi
    env "${environment[@]}" "$native/tests/case_table" --gtest_brief=1 </dev/null
}

build_linux32() {
    quietly configure_and_build "$linux32" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake"
}

linux32_host_runs() {
    local status=0
    [[ $(objdump -f "$linux32/host/main1-host") == *"file format elf32-i386"* ]] ||
        { fail "main1-host of build-linux32 is not a 32-bit x86 program"; return 1; }
    "$linux32/host/main1-host" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "the 32-bit main1-host does not run (exit $status, usage expects 2)"
}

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
