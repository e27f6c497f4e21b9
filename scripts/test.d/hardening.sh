#!/usr/bin/env bash
# Hardening checks of both libraries (docs/hardening.md):
#   - every libFuzzer target of fuzz/, side by side: its committed inputs
#     (fuzz/corpus) replayed, then a search with a fixed seed and a fixed
#     number of inputs (scripts/fuzz --fixed; FUZZ_RUNS, FUZZ_SEED), so that
#     two runs on the same code do the same;
#   - the end-to-end case table (tests/cases, the bad-input corpus included)
#     with the host under valgrind memcheck, on the plain RelWithDebInfo build in
#     build: no leak, no invalid read or write, no use of an
#     uninitialised value, in any case;
#   - the unit test programs of that build under valgrind as well;
#   - a result file whose writes fail (/dev/full, Linux only): main1 returns -1,
#     under valgrind.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$root/scripts/lib/checks.sh"

# The plain build of scripts/test: valgrind and the sanitizers do not mix.
build=$root/build
logs=$build/hardening
# valgrind exits with this code when it finds a fault; the host itself exits
# 0, 1 or 2, so the case table tells the two apart. The library's debug
# information is kept after the host unloads it, so that a leak report names
# the library's functions.
valgrind_exit=99
valgrind=(valgrind --error-exitcode=$valgrind_exit --leak-check=full --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible --keep-debuginfo=yes -q)

build_for_valgrind() {
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    rm -rf "$logs"
    mkdir -p "$logs"
}

# The case table in one shard per core, each case's host under valgrind.
cases_under_valgrind() {
    local shards=$jobs shard status=0 pids=()
    for ((shard = 0; shard < shards; shard++)); do
        env GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard CASE_DIR="$root/tests/cases" \
            CASE_HOST="${valgrind[*]} $build/host/main1-host" \
            CASE_GROVELINK="$build/grovelink/libgrovelink.so" CASE_NETHARVEST="$build/netharvest/libnetharvest.so" \
            "$build/tests/case_table" --gtest_brief=1 >"$logs/cases-$shard.log" 2>&1 </dev/null &
        pids+=($!)
    done
    for shard in "${!pids[@]}"; do
        if ! wait "${pids[$shard]}"; then
            status=1
            sed 's/^/        /' "$logs/cases-$shard.log" | grep -v '^        Running main()' | head -60
        fi
    done
    return $status
}

# The unit test programs that the build registers with ctest (all but the
# case table, which runs through the host above), side by side.
unit_test_programs() {
    (cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if test["name"] != "case_table" and len(command) == 1 and command[0].startswith(sys.argv[1]):
        print(command[0])
' "$build/"
}

# The longest, the differential test, runs in one shard per core, so that
# it does not hold the step up long after the others have finished, and a
# tenth of each of its tables (VALGRIND_DIFFERENTIAL_PERCENT): every job
# shape still runs, and the sanitized build runs them all. What valgrind
# adds to the sanitizers is the use of uninitialised values, which any job
# of a shape meets as well as the next.
valgrind_differential_percent=${VALGRIND_DIFFERENTIAL_PERCENT:-10}
unit_tests_under_valgrind() {
    local program status=0 pids=() logs_of=() shards shard log
    while read -r program; do
        shards=1
        [ "$(basename "$program")" = grovelink_differential ] && shards=$jobs
        for ((shard = 0; shard < shards; shard++)); do
            log=$logs/$(basename "$program")-$shard.log
            GROVELINK_DIFFERENTIAL_PERCENT=$valgrind_differential_percent \
                GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "${valgrind[@]}" "$program" --gtest_brief=1 \
                >"$log" 2>&1 </dev/null &
            pids+=($!)
            logs_of+=("$log")
        done
    done < <(unit_test_programs)
    [ ${#pids[@]} -gt 0 ] || { echo "        no unit test programs found in $build"; return 1; }
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            status=1
            echo "        $(basename "${logs_of[$i]}" .log):"
            sed 's/^/        /' "${logs_of[$i]}" | head -40
        fi
    done
    return $status
}

# Both libraries write a result file on /dev/full, where every write fails
# for want of space: the host must report main1's -1 (exit 1), and the
# failing path must be as clean as any other.
write_failure_is_reported() {
    local work status=0
    [ -e /dev/full ] || { echo "        no /dev/full here"; return 0; }
    work=$(mktemp -d)
    printf '0 10 1\n' >"$work/data.txt"
    printf 'data.txt\nmemb.txt\n/dev/full\ndend.txt\ntop.txt\n0\n3\n1\n0\n0\n2\n3\n' >"$work/grovelink.meta"
    printf '{BEGIN_VECTOR s 1 END_VECTOR} {BEGIN_VECTOR k 0 END_VECTOR} {BEGIN_VECTOR e 2 1 6 2 7 END_VECTOR}\n' >"$work/net.txt"
    printf 'EPOCH a b c d\n1 0.5 0.25\n' >"$work/log.txt"
    printf '1 1 9 0.0 0.0\n' >"$work/rec.txt"
    printf '1\n1\n0\n0\n0\n/dev/full\nnet.txt\nlog.txt\nrec.txt\n' >"$work/netharvest.meta"
    for library in grovelink netharvest; do
        local exit_code=0
        (cd "$work" && "${valgrind[@]}" "$build/host/main1-host" "$build/$library/lib$library.so" "$library.meta") \
            >"$logs/$library-full.log" 2>&1 || exit_code=$?
        if [ $exit_code -ne 1 ]; then
            echo "        $library, result on /dev/full: host exit $exit_code, not 1 (main1 returning -1)"
            sed 's/^/        /' "$logs/$library-full.log" | head -20
            status=1
        fi
    done
    rm -rf "$work"
    return $status
}

total_start=$(now)
ensure_packages cmake ninja-build g++ libgtest-dev python3 clang libclang-rt-dev llvm valgrind

echo "-- libFuzzer targets: committed inputs, then a fixed-seed search (scripts/fuzz --fixed)"
check "fuzzing found nothing" "$root/scripts/fuzz" --fixed

echo "-- valgrind memcheck over the plain build (build)"
check "plain build up to date" build_for_valgrind
check "case table, every host under valgrind" cases_under_valgrind
check "unit test programs under valgrind" unit_tests_under_valgrind
check "a failed write of a result file gives -1, under valgrind" write_failure_is_reported

report_checks hardening "$total_start"
