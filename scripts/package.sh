#!/usr/bin/env bash
# Builds a release and writes the Windows package:
#   <output>/TamrelDetectTool-<version>-win32.zip and <output>/SHA256SUMS
# Output folder: $1, or build-release/package. Two runs from the same commit
# give the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
out=$(mkdir -p "${1:-$build/package}" && cd "${1:-$build/package}" && pwd)

. "$root/scripts/cross-build.sh"
cross_build "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAMREL_STANDIN_LOCK=OFF \
  TamrelDetectTool TamrelCheck >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="TamrelDetectTool-$version-win32"

# The archive's time stamps: the commit's time, or a fixed one outside git.
mtime=$(TZ=UTC git -C "$root" log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S' 2>/dev/null || echo '2026-01-01 00:00:00')

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$build/bin/TamrelDetectTool.exe" "$stage/$name/"
sed "s/@PROJECT_VERSION@/$version/" "$root/packaging/README.txt.in" | sed 's/$/\r/' > "$stage/$name/README.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/$name/LICENSE.txt"
chmod 0644 "$stage/$name"/*
chmod 0755 "$stage/$name"
TZ=UTC touch -d "$mtime" "$stage/$name" "$stage/$name"/*

# zip -X: no extra fields, so no inode change times that differ from run to run
# (cmake -E tar's zip writer stores them); time stamps read in UTC.
rm -f "$out/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -D "$out/$name.zip" \
  "$name/TamrelDetectTool.exe" "$name/README.txt" "$name/LICENSE.txt")

(cd "$stage/$name" && sha256sum TamrelDetectTool.exe) > "$out/SHA256SUMS"
(cd "$out" && sha256sum "$name.zip") >> "$out/SHA256SUMS"
echo "package: $out/$name.zip"
cat "$out/SHA256SUMS"
