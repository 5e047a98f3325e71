#!/usr/bin/env bash
# The main job: installs what is missing, builds everything and installs the deliverables.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
SHOP_ARCH=i686 "$root/scripts/build.sh"
echo "deliverables installed in ${BUILD_DIR:-$root/build}/dist"
