#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, and runs the shop end to end under Wine (see
# demo/run-demo.sh): a demo game opens the shop through Morlet, the shop page loads from a loopback web
# server, talks to the shop window through the bridge and closes the shop; a screenshot is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runnable=$("$root/scripts/build-runnable.sh")   # fails the script when the build fails
read -r build arch <<<"$runnable"
exec "$root/demo/run-demo.sh" "$build" "$arch"
