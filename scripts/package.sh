#!/usr/bin/env bash
# Builds a release and writes the Windows packages:
#   <output>/TamrelDetectTool-<version>-win32.zip (the programs and documents),
#   <output>/TamrelDetectTool-<version>-x86.msi (the same, as an installer)
#   and <output>/SHA256SUMS
#
#   scripts/package.sh [--sign CERT.p12 [--password-file FILE] [--timestamp URL]] [output folder]
#
# Output folder: default build-release/package. --sign signs both programs
# and then the installer with Authenticode (SHA-256) before they are archived; the certificate's
# password comes from --password-file or from TAMREL_SIGN_PASSWORD, never
# from the command line. Two runs from the same commit give the same bytes,
# signed ones too unless a time-stamping server is named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}

usage() { sed -n '4,5p' "$0" | sed 's/^# *//' >&2; exit 2; }
cert= password_file= timestamp= output=
while [ $# -gt 0 ]; do
  case $1 in
    --sign) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
    --password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$output" ] || usage; output=$1; shift ;;
  esac
done
if [ -z "$cert" ] && { [ -n "$password_file" ] || [ -n "$timestamp" ]; }; then usage; fi
output=${output:-$build/package}
out=$(mkdir -p "$output" && cd "$output" && pwd)

. "$root/scripts/cross-build.sh"
. "$root/scripts/msi-package.sh"
. "$root/scripts/release-facts.sh"
cross_build "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAMREL_STANDIN_LOCK=OFF \
  TamrelDetectTool TamrelCheck >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
url=$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:STATIC=//p' "$build/CMakeCache.txt")
name="TamrelDetectTool-$version-win32"
msi="TamrelDetectTool-$version-x86.msi"
msi_version "$version" >/dev/null
product_code=$(msi_product_code "$version")
programs=(TamrelDetectTool.exe TamrelCheck.exe)

# The archive's time stamps and the signing time: the commit's time, or a
# fixed one outside git.
release_facts "$root"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in "${programs[@]}"; do cp "$build/bin/$program" "$stage/$name/"; done

# sign FILE: FILE signed in place, at the commit's time.
sign() {
  local signed="$stage/signed.tmp"
  local command=(osslsigncode sign -pkcs12 "$cert" -readpass "$secret" -h sha256 -n "Tamrel Detect Tool" -i "$url"
                 -time "$epoch" -in "$1" -out "$signed")
  [ -n "$timestamp" ] && command+=(-ts "$timestamp")
  "${command[@]}" >/dev/null || { echo "package: signing $(basename "$1") failed" >&2; exit 1; }
  mv "$signed" "$1"
}
if [ -n "$cert" ]; then
  # The password reaches the signer through a file of its own, never argv.
  secret="$stage/password"
  (umask 077; if [ -n "$password_file" ]; then cat "$password_file"; else printf '%s' "${TAMREL_SIGN_PASSWORD-}"; fi) > "$secret"
  for program in "${programs[@]}"; do sign "$stage/$name/$program"; done
fi

sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@PRODUCT_CODE@/{$product_code}/g" \
  -e "s/@UPGRADE_CODE@/{$msi_upgrade_code}/g" "$root/packaging/README.txt.in" | sed 's/$/\r/' > "$stage/$name/README.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/$name/LICENSE.txt"
printf 'product: Tamrel Detect Tool\nversion: %s\ncommit: %s%s\nsigned: %s\ninstaller product code: {%s}\ninstaller upgrade code: {%s}\n' \
  "$version" "$commit" "$dirty" "$([ -n "$cert" ] && echo yes || echo no)" "$product_code" \
  "$msi_upgrade_code" | sed 's/$/\r/' > "$stage/$name/BUILDINFO.txt"
chmod 0644 "$stage/$name"/*
chmod 0755 "$stage/$name"
TZ=UTC touch -d "$mtime" "$stage/$name" "$stage/$name"/*

# zip -X: no extra fields, so no inode change times that differ from run to run
# (cmake -E tar's zip writer stores them); time stamps read in UTC.
rm -f "$out/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -D "$out/$name.zip" \
  "$name/TamrelDetectTool.exe" "$name/TamrelCheck.exe" "$name/README.txt" "$name/LICENSE.txt" "$name/BUILDINFO.txt")

# The installer holds the same files, the signed programs where they are signed.
rm -f "$out/$msi"
build_msi "$stage/$name" "$version" "$commit" "$epoch" "$url" "$stage/$msi"
[ -z "$cert" ] || sign "$stage/$msi"
rm -f "${secret:-}"
mv "$stage/$msi" "$out/$msi"

(cd "$stage/$name" && sha256sum "${programs[@]}") > "$out/SHA256SUMS"
(cd "$out" && sha256sum "$name.zip" "$msi") >> "$out/SHA256SUMS"
echo "package: $out/$name.zip"
echo "package: $out/$msi"
cat "$out/SHA256SUMS"
