#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, and runs the shop end to end under Wine (see
# demo/run-demo.sh): a demo game opens the shop through Morlet, the shop page loads from a loopback web
# server, talks to the shop window through the bridge and closes the shop; a screenshot is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
SHOP_ARCH=i686 "$root/scripts/build.sh"
arch="$("$root/scripts/test-arch.sh")"
if [ "$arch" = i686 ]; then
  build="${BUILD_DIR:-$root/build}"
else
  # This machine cannot run 32-bit code: run the same sources built as 64-bit programs.
  build="${TEST_BUILD_DIR:-$root/build-x64}"
  SHOP_ARCH=x86_64 BUILD_DIR="$build" "$root/scripts/build.sh"
fi
exec "$root/demo/run-demo.sh" "$build" "$arch"
