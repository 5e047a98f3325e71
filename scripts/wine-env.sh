# Sourced: Wine settings for SHOP_ARCH (i686: 32-bit prefix and loader; x86_64: 64-bit ones).
# Start Wine programs with "${SHOP_WINE_CMD[@]}" program args...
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
# Debian's Wine has no preloader, whose job is to reserve the Windows address ranges before Linux maps
# anything into a new process. Its loader is fixed at 0x7d000000, and with address randomisation the
# loader's heap starts anywhere in the gigabyte above it: about one process start in 5,000-10,000 finds that
# heap on the shared user data page at 0x7ffe0000, and the new process dies before it runs ("failed to map
# the shared user data"; CreateProcess fails with ERROR_INTERNAL_ERROR). So Wine runs without address
# randomisation where the kernel lets us turn it off (setarch -R); SHOP_WINE_RANDOMIZE=1 keeps it on.
SHOP_WINE_CMD=("$SHOP_WINE")
SHOP_WINE_LAYOUT="with address randomisation"
if [ "${SHOP_WINE_RANDOMIZE:-0}" != 1 ]; then
  if [ "$(cat /proc/sys/kernel/randomize_va_space 2>/dev/null)" = 0 ]; then
    SHOP_WINE_LAYOUT="without address randomisation (off in the kernel)"
  elif setarch "$(uname -m)" -R true 2>/dev/null; then
    SHOP_WINE_CMD=(setarch "$(uname -m)" -R "$SHOP_WINE")
    SHOP_WINE_LAYOUT="without address randomisation"
  else
    SHOP_WINE_LAYOUT="with address randomisation (this kernel does not let us turn it off)"
  fi
fi
