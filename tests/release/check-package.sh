#!/usr/bin/env bash
# Builds the package twice, in two folders and at two times, and checks that
# the bytes of the archive and of the installer agree, that the archive holds
# exactly the two programs, the read-me, the licence and the build
# information, that the installer's tables say what deployment tools read,
# and that the checksums written beside them are right.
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
# The installer: the same bytes from both builds, in the checksums, and its tables as deployment tools read them.
msi1=$(ls "$work/first/out"/*.msi)
[ "$(basename "$msi1")" = "TamrelDetectTool-1.0.0.0-x86.msi" ] || fail "installer named $(basename "$msi1")"
cmp "$msi1" "$(ls "$work/second/out"/*.msi)" || fail "the two installers differ"
(cd "$work/first/out" && grep 'x86.msi$' SHA256SUMS | sha256sum -c --quiet) || fail "installer checksum wrong"
table() { msiinfo export "$msi1" "$1" | tail -n +4 | tr -d '\r'; }
property() { table Property | sed -n "s/^$1\t//p"; }
. "$root/scripts/msi-package.sh"
product_code="{$(msi_product_code 1.0.0.0)}"
for expected in "ProductName=Tamrel Detect Tool" "Manufacturer=The TamrelDetectTool developers" "ProductVersion=1.0.0" \
                "ALLUSERS=1" "UpgradeCode={CC2FBF60-C69C-4F1D-9F8B-17AF6FF26433}" "ProductCode=$product_code" \
                "ARPNOMODIFY=1" "ARPNOREPAIR=1" "ARPURLINFOABOUT=https://tamrel.example/detect-tool"; do
  [ "$(property "${expected%%=*}")" = "${expected#*=}" ] || fail "property ${expected%%=*} is '$(property "${expected%%=*}")'"
done
grep -qx "installer product code: $product_code" <<<"$info" || fail "BUILDINFO.txt names another product code: $info"
[ "$(table File | cut -f1 | sort | tr '\n' ' ')" = "BUILDINFO.txt LICENSE.txt README.txt TamrelCheck.exe TamrelDetectTool.exe " ] ||
  fail "installer files: $(table File | cut -f1)"
[ "$(table Directory | sed -n 's/^INSTALLDIR\t//p')" = "$(printf 'ProgramFilesFolder\tTamrel Detect Tool')" ] ||
  fail "installed into: $(table Directory)"
registry=$(table Registry | cut -f2-)
key='SYSTEM\CurrentControlSet\Services\EventLog\Application\Tamrel Detect Tool\'
grep -qxF "$(printf '2\t%s\tEventMessageFile\t#%%[#TamrelCheck.exe]\tEventSource' "$key")" <<<"$registry" &&
  grep -qxF "$(printf '2\t%s\tTypesSupported\t#7\tEventSource' "$key")" <<<"$registry" &&
  [ "$(wc -l <<<"$registry")" = 2 ] || fail "registry rows: $registry"
# Not advertised: the program is the target, not the feature.
table Shortcut | grep -q "^WindowToolShortcut	ProgramMenuFolder	Tamrel Detect Tool	WindowTool	\[#TamrelDetectTool\.exe\]	" ||
  fail "shortcut: $(table Shortcut)"
table LaunchCondition | grep -q "^NOT WIX_DOWNGRADE_DETECTED	A newer version of Tamrel Detect Tool is already installed" ||
  fail "no refusal of an older version over a newer one: $(table LaunchCondition)"
[ "$(TZ=UTC msiinfo suminfo "$msi1" | sed -n 's/^Created: //p')" = "$(TZ=UTC date -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1767225600)" '+%a %b %e %H:%M:%S %Y')" ] ||
  fail "installer created at $(TZ=UTC msiinfo suminfo "$msi1" | sed -n 's/^Created: //p'), not the commit's time"
# The package code, as Windows Installer expects it: an upper-case GUID in braces.
TZ=UTC msiinfo suminfo "$msi1" | grep -Eqx 'Revision number \(UUID\): \{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}' ||
  fail "package code: $(msiinfo suminfo "$msi1" | grep ^Revision)"
# The programs run on Windows Vista, whose Windows Installer is 4.0.
TZ=UTC msiinfo suminfo "$msi1" | grep -qx "Version: 400 (190)" || fail "installer asks for $(msiinfo suminfo "$msi1" | grep ^Version)"
mkdir "$work/extracted" && msiextract -C "$work/extracted" "$msi1" >/dev/null
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  cmp "$(find "$work/extracted" -name "$program")" "$work/first/build/bin/$program" || fail "the installer's $program is not the built one"
done
# Windows Installer ignores a fourth version field: such a version is refused, not installed side by side.
! msi_version 1.0.0.1 2>/dev/null || fail "a version that differs in the fourth field only was taken"
[ "$(msi_version 1.2.3.0)" = 1.2.3 ] || fail "version 1.2.3.0 gives $(msi_version 1.2.3.0)"

echo "package reproducible: $(basename "$zip1") $(sha256sum "$zip1" | cut -d' ' -f1)"
echo "installer reproducible: $(basename "$msi1") $(sha256sum "$msi1" | cut -d' ' -f1)"
echo "1 passed, 0 failed"
