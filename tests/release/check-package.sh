#!/usr/bin/env bash
# Builds the package twice, in two folders and at two times, and checks that
# the bytes agree, that the archive holds exactly the two programs, the
# read-me, the licence and the build information, and that the checksums
# written beside it are right.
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
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  cmp "$work/first/build/bin/$program" "$work/second/build/bin/$program" || fail "the two builds of $program differ"
done
[ ! -e "$work/first/build/bin/Vostrin.dll" ] || fail "the release build made the stand-in lock library"
cmp "$zip1" "$zip2" || fail "the two archives differ"
cmp "$work/first/out/SHA256SUMS" "$work/second/out/SHA256SUMS" || fail "the checksums differ"
(cd "$work/first/out" && grep 'win32.zip$' SHA256SUMS | sha256sum -c --quiet) || fail "archive checksum wrong"
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  exe_sum=$(sha256sum "$work/first/build/bin/$program" | cut -d' ' -f1)
  grep -q "^$exe_sum  $program$" "$work/first/out/SHA256SUMS" || fail "checksum of $program wrong"
done

listing=$(cmake -E tar tf "$zip1" | sort)
expected=$(printf 'TamrelDetectTool-1.0.0.0-win32/%s\n' BUILDINFO.txt LICENSE.txt README.txt TamrelCheck.exe \
  TamrelDetectTool.exe)
[ "$listing" = "$expected" ] || fail "archive holds: $listing"
mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$zip1")
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  cmp "$work/unpacked/TamrelDetectTool-1.0.0.0-win32/$program" "$work/first/build/bin/$program" ||
    fail "the archived $program is not the built one"
done
info=$(tr -d '\r' < "$work/unpacked/TamrelDetectTool-1.0.0.0-win32/BUILDINFO.txt")
grep -qx "version: 1.0.0.0" <<<"$info" || fail "BUILDINFO.txt names no version: $info"
grep -q "^commit: $(git -C "$root" rev-parse HEAD 2>/dev/null || echo unknown)" <<<"$info" || fail "BUILDINFO.txt names another commit: $info"
grep -qx "signed: no" <<<"$info" || fail "an unsigned package says it is signed: $info"
echo "package reproducible: $(basename "$zip1") $(sha256sum "$zip1" | cut -d' ' -f1)"
echo "1 passed, 0 failed"
