# Sourced by the run and test scripts: a Wine prefix and home of their own,
# and a display (a virtual one when there is none).

# new_wine_prefix DIR [--no-tahoma]: fresh HOME and WINEPREFIX under DIR,
# with Tahoma unless told otherwise.
new_wine_prefix() {
  local dir=$1 fonts=tahoma
  [ "${2:-}" = --no-tahoma ] && fonts=
  if [ -d "$dir/unwritable" ]; then
    chattr -i "$dir/unwritable" 2>/dev/null
    chmod u+w "$dir/unwritable" 2>/dev/null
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
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on :$n" >&2; return 1; }
}

stop_session() {
  wineserver -k >/dev/null 2>&1 || true
  # An immutable folder would stop anyone from deleting the build folder.
  [ -n "${UNWRITABLE_FOLDER:-}" ] && chattr -i "$UNWRITABLE_FOLDER" 2>/dev/null
  [ -n "${UNWRITABLE_FOLDER:-}" ] && chmod u+w "$UNWRITABLE_FOLDER" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}

# unwritable_folder DIR: a folder in which no file can be created, even by
# root (immutable), for the tests of a refused write.
unwritable_folder() {
  local dir=$1
  mkdir -p "$dir"
  UNWRITABLE_FOLDER=$dir
  if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$dir" || return 1
  else
    chmod a-w "$dir"
  fi
  touch "$dir/probe" 2>/dev/null && { rm -f "$dir/probe"; echo "cannot make $dir unwritable" >&2; return 1; }
  return 0
}
