#!/usr/bin/env bash
# The Windows suite that runs under Wine: on this machine, or inside the
# emulated test machine (scripts/lib/guest.sh), against one architecture's
# DLLs. It records one line per check in $SUITE_OUT/results,
#   EXPECTED STATUS SECONDS NAME
# where EXPECTED is "pass" or "fail" (a check that must fail: a deliberately
# wrong DLL, a deliberately wrong expected file), and each check's output in
# $SUITE_OUT/NUMBER.log. scripts/test.d/windows.sh reads them.
#
# Environment:
#   SUITE_ROOT     the source tree
#   SUITE_BUILD    the cross build tree (its tests, where it has any, run
#                  through ctest, which starts each .exe under "wine")
#   SUITE_DIST     the folder with grovelink.dll, netharvest.dll and main1-host.exe
#   SUITE_RUNNER   the case table runner (a Linux program, from the native build)
#   SUITE_OUT      where the results go
#   SUITE_WRONG    a folder of deliberately wrong inputs: wrong.dll, and a case
#                  folder "cases" holding a case with an altered expected file
#   SUITE_HOSTS    the C hosts of docs/windows.md with the DLLs and wrong.dll
#                  beside them, and in expected/EXAMPLE/ the files the Linux
#                  build writes for each example job (windows.sh's
#                  build_link_hosts); its checks are left out when unset
#   SUITE_TIME_LIMIT  seconds each check may take
#   SUITE_SLOTS    checks that run at once (default 1); the emulated machine
#                  has two processors and runs two
#   WINEPREFIX and the other Wine settings, GROVELINK_DIFFERENTIAL_PERCENT
set -u

out=$SUITE_OUT
limit=${SUITE_TIME_LIMIT:-1800}
slots=${SUITE_SLOTS:-1}
rm -f "$out/results" "$out"/*.result
number=0
reported=0

# record EXPECTED NAME COMMAND...: COMMAND limits its own time. Checks are
# numbered in the order they are recorded and run in up to $slots at once;
# each writes its result line to NUMBER.result, and report_results adds
# them to the results in their order.
record() {
    local expected=$1 name=$2
    shift 2
    number=$((number + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
    run_check "$number" "$expected" "$name" "$@" &
}

run_check() {
    local number=$1 expected=$2 name=$3 status=0 start=$SECONDS
    shift 3
    echo "== $name" | tee "$out/$number.log"
    "$@" >>"$out/$number.log" 2>&1 </dev/null || status=$?
    echo "$expected $status $((SECONDS - start)) $name" >"$out/$number.result"
    echo "   $name: status $status after $((SECONDS - start)) s"
}

# Waits for the checks under way and adds their results in order.
report_results() {
    wait
    while [ "$reported" -lt "$number" ]; do
        reported=$((reported + 1))
        cat "$out/$reported.result" >>"$out/results"
    done
}

# case_table CASE_FOLDER GROVELINK_DLL [NETHARVEST_DLL]: the cases of a
# library whose DLL is not given are skipped; $case_table_options go to the
# runner.
case_table_options=(--gtest_brief=1)
case_table() {
    local -a environment=("CASE_DIR=$1" "CASE_HOST=wine $SUITE_DIST/main1-host.exe" "CASE_LINE_END=crlf"
        "CASE_GROVELINK=$2" "CASE_TIME_LIMIT=${CASE_TIME_LIMIT:-120}")
    if [ -n "${3:-}" ] && [ -f "$3" ]; then
        environment+=("CASE_NETHARVEST=$3")
    fi
    env "${environment[@]}" timeout -k 10 "$limit" "$SUITE_RUNNER" "${case_table_options[@]}"
}

# host_job EXAMPLE HOST [ARGUMENT]: the example job, in a fresh folder, run by
# a C host of docs/windows.md (wine HOST [ARGUMENT] job.meta). Every file
# that the Linux build wrote for it must be there with the same bytes, its
# line ends CR LF.
host_job() {
    local example=$1 work expected status=0
    shift
    work=$(mktemp -d)
    cp "$SUITE_ROOT/examples/$example"/* "$work/"
    (cd "$work" && timeout -k 10 "$limit" wine "$@" job.meta) || status=$?
    if [ $status -eq 0 ]; then
        for expected in "$SUITE_HOSTS/expected/$example"/*; do
            sed 's/$/\r/' "$expected" | cmp - "$work/$(basename "$expected")" || status=1
        done
    fi
    rm -rf "$work"
    return $status
}

# The prefix's server stays up between the many short Wine processes, and
# so do the prefix's services, started here with no output: started by a
# test instead, they would hold its output open and ctest would wait for them.
wineserver -p
timeout -k 10 300 wine wineboot >/dev/null 2>&1 </dev/null

record pass "case table (CR LF)" case_table "$SUITE_ROOT/tests/cases" "$SUITE_DIST/grovelink.dll" \
    "$SUITE_DIST/netharvest.dll"

# Every test that CMake registered in the cross build, each a check of its own
# (ctest -I N,N runs the test numbered N); none where the build has no tests.
# The longest, the differential test, runs in as many shards as checks run
# at once, each a check of its own.
[ -f "$SUITE_BUILD/CTestTestfile.cmake" ] &&
while read -r index test; do
    [ -n "$test" ] || continue
    if [ "$test" = grovelink_differential ] && [ "$slots" -gt 1 ]; then
        for ((shard = 0; shard < slots; shard++)); do
            record pass "$test (shard $((shard + 1)) of $slots)" env GTEST_TOTAL_SHARDS="$slots" \
                GTEST_SHARD_INDEX="$shard" ctest --test-dir "$SUITE_BUILD" --output-on-failure --timeout "$limit" \
                -I "$index,$index"
        done
        continue
    fi
    record pass "$test" ctest --test-dir "$SUITE_BUILD" --output-on-failure --timeout "$limit" -I "$index,$index"
done < <(ctest --test-dir "$SUITE_BUILD" -N | sed -n 's/^ *Test *#\([0-9]*\): \(.*\)$/\1 \2/p')

# Hosts as a host's developer writes them, on the example jobs, against the
# same DLLs.
if [ -n "${SUITE_HOSTS:-}" ]; then
    hosts=$SUITE_HOSTS
    record pass "C host linked through grovelink.lib: the grovelink example as on Linux" \
        host_job grovelink "$hosts/linked-grovelink.exe"
    record pass "C host linked through libnetharvest.dll.a: the netharvest example as on Linux" \
        host_job netharvest "$hosts/linked-netharvest.exe"
    record pass "C host loading grovelink.dll by name: the grovelink example as on Linux" \
        host_job grovelink "$hosts/by-name.exe" grovelink.dll
    record pass "C host loading netharvest.dll by name: the netharvest example as on Linux" \
        host_job netharvest "$hosts/by-name.exe" netharvest.dll
fi

report_results

# The same runs must fail where the DLL or an expected file is wrong; the
# first case that fails settles it.
case_table_options+=(--gtest_fail_fast)
record fail "case table with a wrong grovelink.dll" case_table "$SUITE_ROOT/tests/cases" "$SUITE_WRONG/wrong.dll"
record fail "case table with an altered expected file" case_table "$SUITE_WRONG/cases" "$SUITE_DIST/grovelink.dll"
if [ -n "${SUITE_HOSTS:-}" ]; then
    record fail "C host loading by name a DLL that does no work: the grovelink example" \
        host_job grovelink "$hosts/by-name.exe" wrong.dll
fi

report_results
wineserver -k 2>/dev/null
echo "== done"
echo done >>"$out/results"
