#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test under Wine.
# The shipped build is 32-bit. Where this machine's kernel cannot execute 32-bit code (no 32-bit Wine),
# the same sources are also built as 64-bit programs and the tests run on that build under 64-bit Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
SHOP_ARCH=i686 "$root/scripts/build.sh"
test_arch="$("$root/scripts/test-arch.sh")"
if [ "$test_arch" = i686 ]; then
  build="${BUILD_DIR:-$root/build}"
else
  build="${TEST_BUILD_DIR:-$root/build-x64}"
  SHOP_ARCH=x86_64 BUILD_DIR="$build" "$root/scripts/build.sh"
fi
export SHOP_ARCH="$test_arch" WINEPREFIX="$build/wineprefix"
source "$root/scripts/wine-env.sh"
"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"     # starts the persistent server and the prefix's services
"$SHOP_WINESERVER" -p >/dev/null 2>&1 || true   # keeps that one server for the whole run
trap '"$SHOP_WINESERVER" -k >/dev/null 2>&1 || true' EXIT
cd "$build"
echo "running the tests on the $test_arch build"
ctest --output-on-failure -j "${SHOP_TEST_JOBS:-$(nproc)}" "$@"
