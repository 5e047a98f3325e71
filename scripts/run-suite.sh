#!/usr/bin/env bash
# Runs every test of one build folder under Wine: stops any server left on the folder's prefix, makes sure
# the prefix and one persistent wineserver exist for the whole run, runs CTest, and stops the server after.
# Usage: run-suite.sh <build folder> <arch: i686 or x86_64> [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"; arch="$2"; shift 2
export SHOP_ARCH="$arch" WINEPREFIX="$build/wineprefix"
source "$root/scripts/wine-env.sh"
"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"     # starts the persistent server and the prefix's services
"$SHOP_WINESERVER" -p >/dev/null 2>&1 || true   # keeps that one server for the whole run
trap '"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true' EXIT
cd "$build"
echo "running the tests on the $arch build in $build; Wine runs $SHOP_WINE_LAYOUT"
ctest --output-on-failure -j "${SHOP_TEST_JOBS:-$(nproc)}" "$@"
