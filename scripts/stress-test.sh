#!/usr/bin/env bash
# Stress runs: the whole test suite RUNS times (default 20), pinned to two cores (STRESS_CORES, default 0,1),
# each time with a second run of the same suite beside it on the same cores, from a second build folder of the
# same sources (the load). Only the first run's results count. Ends with the line "N passed, M failed" and the
# failing tests of each failed run; each run's output is kept in <build>-stress/run-K.log.
# Usage: scripts/stress-test.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-20}"
cores="${STRESS_CORES:-0,1}"
runnable=$("$root/scripts/build-runnable.sh")
read -r build arch <<<"$runnable"
load="$build-load"
logs="$build-stress"
mkdir -p "$logs"
echo "building the load's copy in $load" >&2
SHOP_ARCH="$arch" BUILD_DIR="$load" "$root/scripts/build.sh" >/dev/null
passed=0; failed=0; report=""
for ((k = 1; k <= runs; k++)); do
  # The load runs its suite over and over until the measured run is done.
  # In a session of its own, so that it ends as a whole below.
  setsid bash -c 'while :; do taskset -c "$1" "$2" "$3" "$4" >/dev/null 2>&1; done' load "$cores" \
    "$root/scripts/run-suite.sh" "$load" "$arch" </dev/null &
  loader=$!
  if taskset -c "$cores" "$root/scripts/run-suite.sh" "$build" "$arch" >"$logs/run-$k.log" 2>&1; then
    passed=$((passed + 1)); echo "run $k: passed" >&2
  else
    failed=$((failed + 1))
    names=$(sed -n '/The following tests FAILED:/,$p' "$logs/run-$k.log" | grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+[0-9]+ - //' | tr '\n' ';')
    [ -n "$names" ] || names="(no test named; see $logs/run-$k.log)"
    report+="run $k failed: $names"$'\n'
    echo "run $k: FAILED: $names" >&2
  fi
  kill -- -"$loader" 2>/dev/null || true
  wait "$loader" 2>/dev/null || true
  # End the load's current suite (its server and every process of its prefix) before the next run.
  WINEPREFIX="$load/wineprefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
done
printf '%s' "$report"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
