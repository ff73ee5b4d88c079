#!/bin/sh
# Runs the tests that wait on the clock again and again while two CPU-bound
# processes take both cores, as on a busy machine, and reports every failure
# instead of stopping at the first. On Linux those are the window, desktop
# and command-line tests, in the optimised and the sanitizer builds; under
# Wine, the end-to-end tests and the Windows window and command-line tests.
# The builds must be there already (make test-under-load builds them).
# Usage: test-under-load.sh [LINUX_RUNS [WINE_RUNS]]
set -u

linux_runs="${1:-5}"
wine_runs="${2:-3}"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build/under-load"
rm -rf "$logs"
mkdir -p "$logs"

# stress-ng in a process group of its own, so that every worker it forks
# goes with it, whatever ends this script.
setsid stress-ng --cpu 2 --quiet &
load=$!
# dash takes no "--" before a process group.
stop_load() { kill -TERM "-$load" 2>/dev/null; wait "$load" 2>/dev/null; }
trap 'stop_load; exit 130' INT TERM
trap stop_load EXIT

failures=0
summary="$logs/summary.txt"
: >"$summary"

# One pass of one build's labelled tests; its log keeps CTest's whole output.
pass() {
    name="$1"
    shift
    log="$logs/$name.log"
    started=$(date +%s)
    if "$@" >"$log" 2>&1; then
        verdict="passed"
    else
        verdict="FAILED"
        failures=$((failures + 1))
    fi
    line="$name: $verdict in $(($(date +%s) - started)) s"
    echo "$line" | tee -a "$summary"
    # CTest lists the failed tests after this line; an error before any
    # test ran (a missing build) shows at the end of the log instead.
    if [ "$verdict" = FAILED ]; then
        if grep -q "The following tests FAILED" "$log"; then
            sed -n '/The following tests FAILED/,$p' "$log" | sed '1d' | tee -a "$summary"
        else
            tail -n 5 "$log" | tee -a "$summary"
        fi
    fi
}

run=1
while [ "$run" -le "$linux_runs" ]; do
    for preset in release asan; do
        pass "$preset-$run" ctest --preset "$preset" -L '^(window|desktop|cli)$'
    done
    run=$((run + 1))
done
run=1
while [ "$run" -le "$wine_runs" ]; do
    pass "windows-$run" scripts/with-wine.sh test ctest --preset windows -L '^(window|cli|e2e)$'
    run=$((run + 1))
done

echo "Under load: $failures failed pass(es); logs in $logs" | tee -a "$summary"
[ "$failures" -eq 0 ]
