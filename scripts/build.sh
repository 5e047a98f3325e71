#!/usr/bin/env bash
# Configures and builds everything for SHOP_ARCH (default i686, the shipped 32-bit build) into BUILD_DIR
# (default: build for i686, build-x64 for x86_64), installs the deliverables into BUILD_DIR/dist without
# their debug information (kept in BUILD_DIR/symbols) and checks the installed layout.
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
[ "$arch" = i686 ] && ln -sf "$build/compile_commands.json" "$root/compile_commands.json" 2>/dev/null || true

# The installed layout: the six deliverables (Morlet, Shop, Talvane, Brovix, external, Quillon) and the
# files they need at run time.
installed=(
  Morlet.dll
  ShopClient/Shop.exe ShopClient/Orvane.dll ShopClient/Harnet.ini ShopClient/cefres/NativeInterface.js
  ShopClient/framework/NormalTipDlg.json ShopClient/demoskin/main.json
  chrome/Talvane.dll chrome/Brovix.dll chrome/external.exe chrome/Quillon.exe
  chrome/libcef.dll chrome/Pipwyn.dll chrome/Orvane.dll chrome/Tollbrae.dll
)
case "$arch" in
  i686) machine='^PE32 .*Intel 80386' ;;
  x86_64) machine='^PE32\+ .*x86-64' ;;
  *) echo "unknown SHOP_ARCH $arch" >&2; exit 1 ;;
esac
objdump="$arch-w64-mingw32-objdump"
problems=()
for f in "${installed[@]}"; do
  [ -f "$build/dist/$f" ] || problems+=("missing: $f")
done
# Every installed program and library: this build's machine type, no debug information, symbols kept.
while read -r f; do
  rel=${f#"$build/dist/"}
  file -b "$f" | grep -Eq "$machine" || problems+=("not $arch: $rel ($(file -b "$f"))")
  ! "$objdump" -h "$f" | grep -q '\.debug_info' || problems+=("has debug information: $rel")
  [ -f "$build/symbols/$rel.debug" ] || problems+=("no symbols kept: symbols/$rel.debug")
done < <(find "$build/dist" -type f \( -iname '*.exe' -o -iname '*.dll' \))
if [ ${#problems[@]} -gt 0 ]; then
  printf 'installed layout in %s/dist is wrong:\n' "$build" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "built $arch into $build (deliverables in $build/dist, their symbols in $build/symbols)"
