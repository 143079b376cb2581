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
  wineserver -w
}

# ensure_display: keeps DISPLAY, or starts Xvfb and stops it on exit.
ensure_display() {
  trap 'stop_session' EXIT
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  # Xvfb picks a free display itself and writes its number, ready, to the
  # file descriptor: no probing, no race with another run.
  local numbers
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 200); do
    [ -s "$numbers" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  local n
  n=$(tr -dc '0-9' < "$numbers")
  rm -f "$numbers"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
}

# Runs on exit, after the tests: nothing in it may fail the run.
stop_session() {
  wineserver -k >/dev/null 2>&1 || true
  # An immutable folder would stop anyone from deleting the build folder.
  if [ -n "${UNWRITABLE_FOLDER:-}" ] && [ -d "$UNWRITABLE_FOLDER" ]; then
    chattr -i "$UNWRITABLE_FOLDER" >/dev/null 2>&1 || true
    chmod u+w "$UNWRITABLE_FOLDER" >/dev/null 2>&1 || true
  fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" >/dev/null 2>&1 || true; fi
  return 0
}

# unwritable_folder DIR: prints a folder in which no file can be created,
# for the tests of a refused write. Root ignores permissions, so as root DIR
# is made immutable; where that capability is missing (as in many
# containers), /proc/sys, which refuses new files to everyone, stands in.
# Prints nothing when no such folder can be had: those tests then fail.
unwritable_folder() {
  local dir=$1
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    if chattr +i "$dir" 2>/dev/null; then
      :
    else
      echo "cannot make $dir immutable (no CAP_LINUX_IMMUTABLE); using /proc/sys" >&2
      dir=/proc/sys
    fi
  else
    chmod a-w "$dir"
  fi
  if touch "$dir/probe" 2>/dev/null; then
    rm -f "$dir/probe"
    echo "cannot make a folder that refuses new files: the refused-write tests will fail" >&2
    return 0
  fi
  echo "$dir"
}
