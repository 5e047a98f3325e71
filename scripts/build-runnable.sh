#!/usr/bin/env bash
# Installs what is missing, builds the shipped 32-bit deliverables, and prints the build folder and the
# architecture whose programs this machine can run under Wine ("<folder> <arch>"). Where the kernel cannot
# execute 32-bit code (so 32-bit Wine cannot run), the same sources are also built as 64-bit programs and
# that build is the runnable one. Build output goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
{
  "$root/scripts/install-deps.sh"
  SHOP_ARCH=i686 "$root/scripts/build.sh"
} >&2
arch="$("$root/scripts/test-arch.sh")"
if [ "$arch" = i686 ]; then
  build="${BUILD_DIR:-$root/build}"
else
  build="${TEST_BUILD_DIR:-$root/build-x64}"
  SHOP_ARCH=x86_64 BUILD_DIR="$build" "$root/scripts/build.sh" >&2
fi
echo "$build $arch"
