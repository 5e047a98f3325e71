#!/usr/bin/env bash
# The test command: installs what is missing, builds everything, checks the formatting of the system's own
# sources and runs every test under Wine (on the 64-bit build of the same sources where this machine cannot run 32-bit code; see build-runnable.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runnable=$("$root/scripts/build-runnable.sh")   # fails the script when the build fails
read -r build arch <<<"$runnable"
"$root/scripts/check-format.sh"   # one style in the system's folders (.clang-format)
exec "$root/scripts/run-suite.sh" "$build" "$arch" "$@"
