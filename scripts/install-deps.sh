#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages (idempotent, quick when all is there).
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  touch /tmp/.shop-apt-stale
fi

# jsoncpp is built from its Debian source package, which needs a deb-src entry.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  fi
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed 's/^deb /deb-src /' \
      | $SUDO tee /etc/apt/sources.list.d/shop-deb-src.list >/dev/null
  fi
  touch /tmp/.shop-apt-stale
fi

for p in g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 libeasyloggingpp-dev duktape-dev googletest \
         cmake ninja-build xvfb xauth dpkg-dev file imagemagick python3 x11-utils clang-format; do
  have "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ] || [ -f /tmp/.shop-apt-stale ]; then
  $SUDO apt-get update -qq
  rm -f /tmp/.shop-apt-stale
fi
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The jsoncpp sources, unpacked once into a cache folder outside the repo.
SRC_CACHE="${SHOP_DEPS_CACHE:-/var/cache/shop-deps}"
if [ ! -f "$SRC_CACHE/jsoncpp/CMakeLists.txt" ]; then
  $SUDO mkdir -p "$SRC_CACHE"
  tmp=$(mktemp -d)
  ( cd "$tmp" && apt-get source -qq --download-only libjsoncpp >/dev/null 2>&1 || { $SUDO apt-get update -qq; apt-get source -qq --download-only libjsoncpp; } )
  ( cd "$tmp" && dpkg-source -x --no-check ./libjsoncpp_*.dsc jsoncpp >/dev/null )
  $SUDO rm -rf "$SRC_CACHE/jsoncpp"
  $SUDO mv "$tmp/jsoncpp" "$SRC_CACHE/jsoncpp"
  rm -rf "$tmp"
fi
echo "dependencies ready"
