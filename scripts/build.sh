#!/usr/bin/env bash
# Configures and builds everything for SHOP_ARCH (default i686, the shipped 32-bit build) into BUILD_DIR
# (default: build for i686, build-x64 for x86_64) and installs the deliverables into BUILD_DIR/dist.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch="${SHOP_ARCH:-i686}"
default_build="$root/build"; [ "$arch" = i686 ] || default_build="$root/build-x64"
build="${BUILD_DIR:-$default_build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
        -DSHOP_ARCH="$arch" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$build/dist" >/dev/null
fi
cmake --build "$build"
cmake --install "$build" >/dev/null
mkdir -p "$build/dist"
if [ "$arch" = i686 ]; then
  ln -sf "$build/compile_commands.json" "$root/compile_commands.json" 2>/dev/null || true
  # Every shipped program and library must be a 32-bit PE file.
  bad=$(find "$build/dist" -type f \( -iname '*.exe' -o -iname "*.dll" \) 2>/dev/null | while read -r f; do
          file -b "$f" | grep -q '^PE32 .*Intel 80386' || echo "$f"; done)
  if [ -n "$bad" ]; then echo "not PE32 (i386): $bad" >&2; exit 1; fi
fi
echo "built $arch into $build (deliverables in $build/dist)"
