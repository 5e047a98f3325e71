#!/usr/bin/env bash
# Runs the whole shop once, the way a game would: a loopback web server serves the demo shop site, the demo
# host client opens the shop through Morlet, the page ends its loading screen and closes the shop itself.
# With a display the window is shown there; without one it runs under Xvfb. A screenshot of the shop window
# is saved as PNG. Prints what happened and exits 0 only when all of it happened.
#   demo/run-demo.sh <build folder> <arch: i686|x86_64>
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"; arch="$2"
stage="$build/demo-run"
shot="${SHOP_DEMO_SCREENSHOT:-$build/shop-screenshot.png}"
rm -rf "$stage" && mkdir -p "$stage"
cp -r "$build/dist/." "$stage/"
cp "$build/bin/demo_host_client.exe" "$stage/"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed "s#http://127.0.0.1:8931/#http://127.0.0.1:$port/#; s#{vyr-app-id}#{vyr-app-id}\&autoclose=10#" \
    "$root/demo/Harnet.ini" > "$stage/ShopClient/Harnet.ini"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/demo/site" > "$stage/web.log" 2>&1 &
web=$!

export SHOP_ARCH="$arch" WINEPREFIX="$build/demo-prefix" SHOP_WINE_GRAPHICS=x11
xvfb=""
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
cleanup() {
  source "$root/scripts/wine-env.sh"; "$SHOP_WINESERVER" -k >/dev/null 2>&1
  kill "$web" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
source "$root/scripts/wine-env.sh"

echo "shop site on http://127.0.0.1:$port/ ; display $DISPLAY ; $arch build"
morlet=$("${SHOP_WINE_CMD[@]}" winepath -w "$stage/Morlet.dll" 2>/dev/null | tr -d '\r')
bmp=$("${SHOP_WINE_CMD[@]}" winepath -w "$stage/shop.bmp" 2>/dev/null | tr -d '\r')
( cd "$stage" && timeout 180 "${SHOP_WINE_CMD[@]}" "$stage/demo_host_client.exe" --morlet "$morlet" --page-closes \
      --open-seconds 60 --screenshot "$bmp" 2>/dev/null | tr -d '\r' ) | tee "$stage/host.log"
host_ok=${PIPESTATUS[0]}

ok=1
say() { echo "$1"; }
check() { if eval "$2"; then say "ok: $1"; else say "MISSING: $1"; ok=0; fi; }
log=$(ls "$stage"/ShopClient/log/shop_log_*.log 2>/dev/null | head -1)
check "shop window opened" 'grep -q "shop window opened" "$stage/host.log"'
check "shop page loaded from the shop site" 'grep -q "GET /index.html?sign=" "$stage/web.log"'
check "page ended its loading screen through the bridge (stopLoading answered)" \
      '[ -n "$log" ] && grep -q "OnJsStopLoading" "$log"'
check "page closed the shop through the bridge (closeShop answered)" '[ -n "$log" ] && grep -q "OnJsCloseExe" "$log"'
check "Shop ended" 'grep -q "Shop ended" "$stage/host.log"'
if [ -f "$stage/shop.bmp" ] && convert "$stage/shop.bmp" "$shot" 2>/dev/null; then
  say "ok: screenshot of the shop window: $shot"
else
  say "MISSING: screenshot of the shop window"; ok=0
fi
[ "$host_ok" = 0 ] || ok=0
if [ "$ok" = 1 ]; then echo "the shop ran end to end"; exit 0; fi
echo "the shop did not run end to end (logs in $stage)"; exit 1
