# Sourced by the run and test scripts: a Wine prefix and home of their own,
# and a display (a virtual one when there is none).

# new_wine_prefix DIR [--no-tahoma]: fresh HOME and WINEPREFIX under DIR,
# with Tahoma unless told otherwise.
new_wine_prefix() {
  local dir=$1 fonts=tahoma
  [ "${2:-}" = --no-tahoma ] && fonts=
  if [ -d "$dir/unwritable" ]; then
    chattr -i "$dir/unwritable" >/dev/null 2>&1 || true
    chmod u+w "$dir/unwritable" >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir/home"
  export HOME="$dir/home"
  export WINEPREFIX="$dir/prefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Code page 1252 for the ANSI paths handed to the lock library.
  export LC_ALL=C.UTF-8
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Wine's own Tahoma is not seen by 32-bit Wine until it is in the prefix;
  # Marlett draws the caption buttons.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  [ -n "$fonts" ] && cp /usr/share/wine/fonts/{tahoma,tahomabd}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # Without a window manager, hiding a managed window costs Wine about 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A program that crashes ends with its exit code instead of waiting in
  # Wine's debugger, whose crash dialog on a display never closes: a crash
  # is a failed test, not a stopped run. Wine starts its own debugger where
  # the value is missing, so it names one that cannot start.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f >/dev/null 2>&1
  wineserver -w
}

# ensure_display: keeps DISPLAY, or starts Xvfb and stops it on exit.
ensure_display() {
  trap 'stop_session' EXIT
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  start_virtual_display
  export DISPLAY=$VIRTUAL_DISPLAY
}

# start_virtual_display: a virtual display of its own in VIRTUAL_DISPLAY,
# stopped with the session.
start_virtual_display() {
  trap 'stop_session' EXIT
  # Xvfb picks a free display itself and writes its number, ready, to the
  # file descriptor: no probing, no race with another run.
  local numbers pid
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
  pid=$!
  XVFB_PIDS+=("$pid")
  local i
  for i in $(seq 1 200); do
    [ -s "$numbers" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local n
  n=$(tr -dc '0-9' < "$numbers")
  rm -f "$numbers"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  VIRTUAL_DISPLAY=":$n"
}
XVFB_PIDS=()

# start_wine_server PREFIX [DISPLAY]: a Wine server for PREFIX, and the
# system processes that Wine starts with the first program (on DISPLAY, the
# session's by default), that last until the session stops, with no one's
# output held open. Started by a test instead, they would keep that test's
# output open until they end, and ctest waits.
start_wine_server() {
  WINEPREFIX=$1 wineserver -p </dev/null >/dev/null 2>&1
  WINE_SERVER_PREFIXES+=("$1")
  WINEPREFIX=$1 DISPLAY=${2:-${DISPLAY:-}} wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The desktop's process ends a moment after the last program that uses
  # it, and the next program to need it starts it again, holding that
  # program's output open while any test runs: a command prompt that waits
  # on a pipe that this session keeps open uses it until the session stops.
  local fifo fd
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  exec {fd}<>"$fifo"
  rm -f "$fifo"
  WINEPREFIX=$1 DISPLAY=${2:-${DISPLAY:-}} wine cmd /k <&"$fd" >/dev/null 2>&1 &
}
WINE_SERVER_PREFIXES=()

# Runs on exit, after the tests: nothing in it may fail the run.
stop_session() {
  wineserver -k >/dev/null 2>&1 || true
  local prefix
  for prefix in "${WINE_SERVER_PREFIXES[@]}"; do
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  done
  # A folder that refuses writes would stop its owner from deleting the build folder.
  if [ -n "${UNWRITABLE_FOLDER:-}" ] && [ -d "$UNWRITABLE_FOLDER" ]; then
    chattr -i "$UNWRITABLE_FOLDER" >/dev/null 2>&1 || true
    chmod u+w "$UNWRITABLE_FOLDER" >/dev/null 2>&1 || true
  fi
  local pid
  for pid in "${XVFB_PIDS[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  return 0
}

# unwritable_folder DIR: makes DIR a folder in which no file can be made, for
# the tests of a refused write, and prints it. As an ordinary user its mode
# refuses writes; root ignores modes, so as root it is made immutable. Fails
# when neither works.
unwritable_folder() {
  local dir=$1
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$dir" 2>/dev/null || { echo "cannot make $dir immutable (no CAP_LINUX_IMMUTABLE)" >&2; return 1; }
  else
    chmod a-w "$dir"
  fi
  UNWRITABLE_FOLDER=$dir
  if touch "$dir/probe" 2>/dev/null; then
    rm -f "$dir/probe"
    echo "cannot make a folder that refuses new files: $dir" >&2
    return 1
  fi
  echo "$dir"
}
