# Counted checks for the extra suites of scripts/test.d: each check prints
# one line with its time, and the suite closes with
# "NAME: N passed, M failed, K skipped".
# Source after common.sh.

checks_passed=0
checks_failed=0
checks_skipped=0
check_failures=()

now() { echo "${EPOCHREALTIME/,/.}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# check NAME COMMAND...: runs one check, reports it with its time and counts it.
check() {
    local name=$1 start
    shift
    start=$(now)
    if "$@"; then
        checks_passed=$((checks_passed + 1))
        echo "  ok    $name ($(since "$start"))"
    else
        checks_failed=$((checks_failed + 1))
        check_failures+=("$name")
        echo "  FAIL  $name ($(since "$start"))"
    fi
}

# check_result NAME STATUS SECONDS: counts a check that ran elsewhere (in
# another process or machine) and reports it like check does.
check_result() {
    local name=$1 status=$2 seconds=$3
    if [ "$status" -eq 0 ]; then
        checks_passed=$((checks_passed + 1))
        echo "  ok    $name ($seconds s)"
    else
        checks_failed=$((checks_failed + 1))
        check_failures+=("$name")
        echo "  FAIL  $name ($seconds s)"
    fi
}

skip() {
    checks_skipped=$((checks_skipped + 1))
    echo "  skip  $1"
}

# report_checks SUITE START: the failed checks, the closing line, and a status
# that fails when any check failed.
report_checks() {
    local suite=$1 start=$2
    echo "-- $suite: took $(since "$start")"
    if [ $checks_failed -gt 0 ]; then
        printf '   failed: %s\n' "${check_failures[@]}"
    fi
    echo "$suite: $checks_passed passed, $checks_failed failed, $checks_skipped skipped"
    [ $checks_failed -eq 0 ]
}
