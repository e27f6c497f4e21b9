# shellcheck shell=bash
# Runs of the Windows suite under Wine: here, or inside the emulated machine.
# Part of scripts/test.d/windows.sh, which sources it after its own helpers
# (step, fail, quietly, undo_later) and settings.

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
    settings+=("GROVELINK_DIFFERENTIAL_PERCENT=$guest_differential_percent" "SUITE_SLOTS=$guest_processors")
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
