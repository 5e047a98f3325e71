#!/usr/bin/env bash
# Makes sure a Wine prefix exists (graphics driver from SHOP_WINE_GRAPHICS, default null: headless) and
# that a persistent wineserver runs for it. Safe to call from many tests at once.
set -u
prefix="$1"
export WINEPREFIX="$prefix"
source "$(dirname "$0")/wine-env.sh"
graphics="${SHOP_WINE_GRAPHICS:-null}"
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.shop-ready-$graphics" ]; then
    "${SHOP_WINE_CMD[@]}" wineboot -i >/dev/null 2>&1 9>&-
    "${SHOP_WINE_CMD[@]}" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f >/dev/null 2>&1
    # No crash dialog: a crashing program just ends.
    "${SHOP_WINE_CMD[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$SHOP_WINESERVER" -w
    rm -f "$prefix"/.shop-ready-*
    touch "$prefix/.shop-ready-$graphics"
  fi
  # One persistent server: a test run starts one before and ends it after; a program started by hand
  # keeps one alive for a minute after its last process (an already running server just stays).
  "$SHOP_WINESERVER" -p60 </dev/null >/dev/null 2>&1 9>&- || true
  # Keep the prefix's own background processes (services, explorer) running, started with no output
  # attached: started by a test instead, they would hold the test runner's output pipes open.
  keepalive="$(dirname "$prefix")/bin/wine_keepalive.exe"
  pidfile="$prefix.keepalive.pid"
  # Running means the recorded process is alive and is the keepalive (not a zombie left by a server that was
  # just stopped, nor an unrelated process that took its number).
  running() { local pid; pid=$(cat "$pidfile" 2>/dev/null) && [ -n "$pid" ] && grep -qa wine_keepalive "/proc/$pid/cmdline" 2>/dev/null; }
  if [ -f "$keepalive" ] && ! running; then
    setsid "${SHOP_WINE_CMD[@]}" "$keepalive" "${SHOP_KEEPALIVE_SECONDS:-1800}" </dev/null >/dev/null 2>&1 9>&- &
    echo $! > "$pidfile"
    "${SHOP_WINE_CMD[@]}" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
exit 0
