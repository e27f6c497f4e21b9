#!/usr/bin/env bash
# The Windows deliverables: builds the 32-bit DLLs and host (scripts/build-windows),
# checks their export and import tables and their code, and runs the shared
# case table (tests/cases) against them under Wine with CR LF line ends.
#
# Wine runs 32-bit Windows code only where the kernel runs 32-bit x86 code.
# Where it does not (a kernel without ia32 emulation), the script says so in
# one line and runs two substitutes instead, each catching what it can:
#   - the case table under wine64 against x86_64 builds of the same sources
#     (Windows text line ends, LoadLibrary/GetProcAddress, the Windows C runtime);
#   - the case table against a 32-bit x86 Linux build (-m32, SSE2 arithmetic),
#     run through qemu-i386 user emulation (32-bit arithmetic and size_t).
# The Wine prefixes stay inside the build folders. See docs/windows.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
source "$root/scripts/lib/checks.sh"

win32=$root/build-windows
win64=$root/build-windows64
linux32=$root/build-linux32
native=$root/build
wine_dir=/usr/lib/wine

# step TEXT COMMAND...: a step that the checks need; a failing step ends the script.
step() {
    local text=$1
    shift
    local start
    start=$(now)
    if ! "$@"; then
        echo "  FAIL  $text ($(since "$start"))"
        echo "windows: $checks_passed passed, $((checks_failed + 1)) failed, $checks_skipped skipped"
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

# ---------------------------------------------------------------- installing

install_windows_tools() {
    if ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "the i386 architecture is not enabled (run as root, or: dpkg --add-architecture i386)" >&2
            return 1
        fi
        dpkg --add-architecture i386
        apt_updated=no
    fi
    # wine32:i386 is what dpkg-query knows it by, so ensure_packages finds it.
    ensure_packages cmake ninja-build g++ libgtest-dev binutils \
        g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386 g++-multilib qemu-user-static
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

# ---------------------------------------------------------------- running cases

ensure_case_runner() {
    if [ -f "$native/CMakeCache.txt" ]; then
        quietly cmake --build "$native" -j "$jobs" --target case_table
    else
        quietly configure_and_build "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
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

# ---------------------------------------------------------------- Wine

# A Wine prefix inside a build folder, booted once; a prefix whose boot did
# not finish is made anew.
# wine_prefix FOLDER ARCH LOADER
wine_prefix() {
    local prefix=$1 arch=$2 loader=$3
    [ -f "$prefix/.booted" ] && return 0
    rm -rf "$prefix"
    WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
        timeout 600 "$loader" wineboot --init >"$prefix.log" 2>&1 </dev/null ||
        { cat "$prefix.log" >&2; return 1; }
    touch "$prefix/.booted"
}

# wine_cases PREFIX ARCH LOADER SERVER DIST
wine_cases() {
    local prefix=$1 arch=$2 loader=$3 server=$4 dist=$5
    (
        export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINELOADER=$loader
        export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
        # Room for Wine's start-up on a loaded machine (the runner's default is 20 s).
        export CASE_TIME_LIMIT=${CASE_TIME_LIMIT:-60}
        status=0
        run_cases crlf "$loader $dist/main1-host.exe" "$dist" grovelink.dll netharvest.dll || status=$?
        # The prefix's own server and its services, started by this run.
        "$server" -k 2>/dev/null || true
        exit $status
    )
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
# off for the moment of the probe (as root) and on again at once.
kernel_runs_i386() {
    local runner entries entry
    runner=$(i386_runner)
    [ "$runner" = emulator ] || { [ "$runner" = kernel ]; return; }
    [ "$(id -u)" -eq 0 ] || return 1
    entries=$(qemu_i386_entries)
    [ -n "$entries" ] || return 1
    for entry in $entries; do echo 0 >"$entry"; done
    runner=$(i386_runner)
    for entry in $entries; do echo 1 >"$entry"; done
    [ "$runner" = kernel ]
}

# Makes 32-bit x86 Linux programs run: natively, or through qemu-i386
# registered in binfmt_misc (registered here when missing, as root).
ensure_i386_programs_run() {
    kernel_runs_i386 && return 0
    [ -z "$(qemu_i386_entries)" ] || return 0
    local misc=/proc/sys/fs/binfmt_misc
    if [ "$(id -u)" -ne 0 ]; then
        echo "32-bit programs cannot run: register qemu-i386 in binfmt_misc as root" >&2
        return 1
    fi
    [ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
    [ "$(cat "$misc/status")" = enabled ] || echo 1 >"$misc/status"
    if [ -e "$misc/qemu-i386" ]; then
        echo 1 >"$misc/qemu-i386"
    else
        echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
            >"$misc/register"
    fi
    [ "$(i386_runner)" = emulator ] || { fail "qemu-i386 registered, but 32-bit programs still do not run"; return 1; }
    echo "        registered qemu-i386 in binfmt_misc"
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

total_start=$(now)
echo "-- tools"
step "Windows tools installed" install_windows_tools
step "case runner built" ensure_case_runner

echo "-- the 32-bit deliverables"
step "built into build-windows/dist" quietly "$root/scripts/build-windows" i686
check "PE checks refuse wrong DLLs (decorated name, libstdc++ import, cdecl, x87)" checks_refuse_bad_dlls
check_deliverables "$win32/dist" 32

echo "-- the case table under Wine"
if kernel_runs_i386; then
    step "32-bit Wine prefix in build-windows/wineprefix" \
        wine_prefix "$win32/wineprefix" win32 "$wine_dir/wine"
    check "case table, 32-bit DLLs under Wine (CR LF)" \
        wine_cases "$win32/wineprefix" win32 "$wine_dir/wine" "$wine_dir/wineserver32" "$win32/dist"
else
    echo "  NOTE  this machine's kernel runs no 32-bit x86 code, so Wine cannot run the 32-bit DLLs here;" \
        "running the substitutes instead: x86_64 DLLs under wine64, and a 32-bit Linux build under qemu-i386"
    skip "case table, 32-bit DLLs under Wine (needs a kernel that runs 32-bit x86 code)"
    step "x86_64 builds of the same sources in build-windows64/dist" quietly "$root/scripts/build-windows" x86_64
    check_deliverables "$win64/dist" 64
    step "64-bit Wine prefix in build-windows64/wineprefix" \
        wine_prefix "$win64/wineprefix" win64 "$wine_dir/wine64"
    check "case table, x86_64 DLLs under wine64 (CR LF)" \
        wine_cases "$win64/wineprefix" win64 "$wine_dir/wine64" "$wine_dir/wineserver64" "$win64/dist"
fi

echo "-- the case table against a 32-bit x86 Linux build (-m32 -msse2 -mfpmath=sse)"
step "built in build-linux32" build_linux32
step "32-bit programs can run" ensure_i386_programs_run
echo "        (run by: $(i386_runner | sed 's/kernel/the kernel itself/; s/emulator/qemu-i386 in binfmt_misc/'))"
check "32-bit main1-host runs" linux32_host_runs
check "case table, 32-bit Linux libraries (LF)" \
    run_cases lf "$linux32/host/main1-host" "$linux32" grovelink/libgrovelink.so netharvest/libnetharvest.so

report_checks windows "$total_start"
