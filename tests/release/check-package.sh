#!/usr/bin/env bash
# Builds the package twice, in two folders and at two times, and checks that
# the bytes agree, that the archive holds exactly the program, the read-me and
# the licence, and that the checksums written beside it are right.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

BUILD_DIR="$work/first/build" bash "$root/scripts/package.sh" "$work/first/out" >/dev/null
# A second later: any time stamp in the output would show.
start=$(date +%s)
for _ in $(seq 1 100); do [ "$(date +%s)" != "$start" ] && break; sleep 0.05; done
BUILD_DIR="$work/second/build" bash "$root/scripts/package.sh" "$work/second/out" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
zip1=$(ls "$work/first/out"/*.zip)
zip2=$(ls "$work/second/out"/*.zip)
[ "$(basename "$zip1")" = "TamrelDetectTool-1.0.0.0-win32.zip" ] || fail "archive named $(basename "$zip1")"
cmp "$work/first/build/bin/TamrelDetectTool.exe" "$work/second/build/bin/TamrelDetectTool.exe" ||
  fail "the two programs differ"
cmp "$zip1" "$zip2" || fail "the two archives differ"
cmp "$work/first/out/SHA256SUMS" "$work/second/out/SHA256SUMS" || fail "the checksums differ"
(cd "$work/first/out" && grep 'win32.zip$' SHA256SUMS | sha256sum -c --quiet) || fail "archive checksum wrong"
exe_sum=$(sha256sum "$work/first/build/bin/TamrelDetectTool.exe" | cut -d' ' -f1)
grep -q "^$exe_sum  TamrelDetectTool.exe$" "$work/first/out/SHA256SUMS" || fail "program checksum wrong"

listing=$(cmake -E tar tf "$zip1" | sort)
expected=$(printf '%s\n' TamrelDetectTool-1.0.0.0-win32/LICENSE.txt TamrelDetectTool-1.0.0.0-win32/README.txt \
  TamrelDetectTool-1.0.0.0-win32/TamrelDetectTool.exe)
[ "$listing" = "$expected" ] || fail "archive holds: $listing"
mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$zip1")
cmp "$work/unpacked/TamrelDetectTool-1.0.0.0-win32/TamrelDetectTool.exe" "$work/first/build/bin/TamrelDetectTool.exe" ||
  fail "the archived program is not the built one"
echo "package reproducible: $(basename "$zip1") $(sha256sum "$zip1" | cut -d' ' -f1)"
echo "1 passed, 0 failed"
