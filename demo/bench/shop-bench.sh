#!/usr/bin/env bash
# Runs the shop benchmark of a build folder pinned to BENCH_CORES (default 4-7). The build folder's own
# wineserver is stopped first, so that the one the run starts is pinned too: do not run it while that folder's
# tests run. Options go to shop_bench.exe (--rounds N, --calls N, --no-startup).
# Usage: demo/bench/shop-bench.sh [build folder (default build-x64)] [options]
set -eu
build="$(cd "${1:-build-x64}" && pwd)"
shift $(( $# > 0 ? 1 : 0 ))
cores="${BENCH_CORES:-4-7}"
WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
exec taskset -c "$cores" "$build/wine-run.sh" "$build/bin/shop_bench.exe" "$@"
