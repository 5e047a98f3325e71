# Sourced: Wine settings for SHOP_ARCH (i686: 32-bit prefix and loader; x86_64: 64-bit ones).
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ "${SHOP_ARCH:-i686}" = x86_64 ]; then
  export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
  SHOP_WINE=/usr/lib/wine/wine64
else
  export WINEARCH=win32
  SHOP_WINE=wine
fi
SHOP_WINESERVER=/usr/lib/wine/wineserver
