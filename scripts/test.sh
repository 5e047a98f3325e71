#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test under Wine (on the
# 64-bit build of the same sources where this machine cannot run 32-bit code; see build-runnable.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runnable=$("$root/scripts/build-runnable.sh")   # fails the script when the build fails
read -r build arch <<<"$runnable"
export SHOP_ARCH="$arch" WINEPREFIX="$build/wineprefix"
source "$root/scripts/wine-env.sh"
"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"     # starts the persistent server and the prefix's services
"$SHOP_WINESERVER" -p >/dev/null 2>&1 || true   # keeps that one server for the whole run
trap '"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true' EXIT
cd "$build"
echo "running the tests on the $arch build"
ctest --output-on-failure -j "${SHOP_TEST_JOBS:-$(nproc)}" "$@"
