#!/usr/bin/env bash
# Builds the tool and runs it under Wine, in a prefix of its own (build/wine-run).
# On a display, the window opens for you to use. Without one, a virtual display
# is started and one detection is run through the window, with pictures saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/cross-build.sh"
cross_build "$build" TamrelDetectTool tool_demo >/dev/null
echo "built $build/bin/TamrelDetectTool.exe (with the stand-in Vostrin.dll beside it)"

had_display=
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && had_display=1

. "$root/scripts/wine-session.sh"
ensure_display
# Wine takes only a prefix of the account's own: one that another account
# made (the test command's account owns build/ after a run) is made afresh.
[ -d "$build/wine-run/prefix" ] && [ -O "$build/wine-run/prefix" ] || new_wine_prefix "$build/wine-run"
export HOME="$build/wine-run/home" WINEPREFIX="$build/wine-run/prefix" WINEARCH=win32 WINEDEBUG=-all LC_ALL=C.UTF-8

if [ -n "$had_display" ] && [ -z "${CI:-}" ]; then
  wine "$build/bin/TamrelDetectTool.exe"
  exit 0
fi

pictures="$build/screenshots"
mkdir -p "$pictures"
echo "no display: running one detection on a virtual display"
wine "$build/bin/driver/tool_demo.exe" "$(winepath -w "$build/bin/TamrelDetectTool.exe")" "$(winepath -w "$pictures")" | tr -d '\r'
echo "pictures: $pictures/window.png and $pictures/verdict.png"
