#!/usr/bin/env bash
# Runs the shop benchmark of a build folder pinned to BENCH_CORES (default 4-7), then (unless
# BENCH_KERNEL_CALLS=0) counts its kernel calls per operation with kernel-calls.sh in a second, traced run.
# The build is installed first (into <build>/dist, stripped), and the benchmark stages those files, as they
# ship. The build folder's own wineserver is stopped first, so that the one the run starts is pinned too: do
# not run it while that folder's tests run. Options go to shop_bench.exe (--rounds N, --calls N, --no-startup).
# Usage: demo/bench/shop-bench.sh [build folder (default build-x64)] [options]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build-x64}" && pwd)"
shift $(( $# > 0 ? 1 : 0 ))
cores="${BENCH_CORES:-4-7}"
cmake --install "$build" >/dev/null
WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
taskset -c "$cores" "$build/wine-run.sh" "$build/bin/shop_bench.exe" "$@"
if [ "${BENCH_KERNEL_CALLS:-1}" != 0 ]; then
    echo "kernel calls (a second run, traced; $here/kernel-calls.sh):"
    "$here/kernel-calls.sh" "$build"
fi
