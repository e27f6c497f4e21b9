# shellcheck shell=bash
# The checks of the Windows DLLs' export and import tables and code, and the
# wrong DLLs and inputs that they and the case table must refuse.
# Part of scripts/test.d/windows.sh, which sources it after its own helpers
# (step, fail, quietly, undo_later) and settings.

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
