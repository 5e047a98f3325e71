#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test under Wine (on the
# 64-bit build of the same sources where this machine cannot run 32-bit code; see build-runnable.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runnable=$("$root/scripts/build-runnable.sh")   # fails the script when the build fails
read -r build arch <<<"$runnable"
exec "$root/scripts/run-suite.sh" "$build" "$arch" "$@"
