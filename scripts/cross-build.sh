# Sourced by the scripts that build.
# cross_build BUILD_DIR [-Dname=value ...] [target ...]: installs what is
# missing, configures BUILD_DIR for 32-bit Windows and builds the targets
# (everything when none is named).
cross_build() {
  local root build=$1 option
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  shift
  local options=() targets=()
  for option in "$@"; do
    case $option in
      -D*) options+=("$option") ;;
      *) targets+=(--target "$option") ;;
    esac
  done
  "$root/scripts/setup.sh"
  # A cache that another account configured may name its tools (a python3
  # in root's home, say) that this account cannot run: configure afresh then.
  local fresh=() account
  account=$(id -un)
  if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.configured-by" 2>/dev/null)" != "$account" ]; then
    fresh=(--fresh)
  fi
  cmake "${fresh[@]}" -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
    -Wno-dev --no-warn-unused-cli "${options[@]}" >/dev/null
  echo "$account" > "$build/.configured-by"
  cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}
