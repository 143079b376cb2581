#!/usr/bin/env bash
# Tells whether the programs in a release archive or installer are what this
# repository's source builds, and whether their signatures hold:
#   scripts/verify-release.sh ARCHIVE.zip|INSTALLER.msi [--ca CA.pem]
# Builds the commit named in the package's BUILDINFO.txt in a temporary
# folder, then prints one verdict line per program (and, for an installer,
# one for the installer itself: its signature, or for an unsigned one whether
# it is byte for byte the source's). Exit 0 when everything is the source's
# and every signature is valid (and, with --ca, chains to that CA); 1
# otherwise; 2 when the check could not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "usage: $0 ARCHIVE.zip|INSTALLER.msi [--ca CA.pem]" >&2; exit 2; }
archive= ca=
while [ $# -gt 0 ]; do
  case $1 in
    --ca) [ $# -ge 2 ] || usage; ca=$(realpath "$2"); shift 2 ;;
    -*) usage ;;
    *) [ -z "$archive" ] || usage; archive=$(realpath "$1"); shift ;;
  esac
done
[ -n "$archive" ] && [ -f "$archive" ] || usage
"$root/scripts/setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/archive" "$work/source"

# signature_verdict FILE: sets `signature` to the verdict on FILE's signature
# and `signed` to whether it has one; a bad one sets status.
signature_verdict() {
  local report verified=0
  local verify=(osslsigncode verify -in "$1")
  [ -n "$ca" ] && verify+=(-CAfile "$ca")
  if report=$("${verify[@]}" 2>&1); then verified=1; fi
  signed=1
  if grep -q "No signature found" <<<"$report"; then
    signed=0; signature="unsigned"
  elif grep -q "MISMATCH" <<<"$report"; then
    signature="signature INVALID (the signed content was changed)"; status=1
  elif [ "$verified" = 1 ]; then
    signature="signature valid, trusted by $(basename "$ca")"
    [ -n "$ca" ] || signature="signature valid, trusted by the system's certificate authorities"
  elif [ -n "$ca" ]; then
    signature="signature valid but NOT trusted by $(basename "$ca")"; status=1
  else
    signature="signature valid, untrusted (no --ca given)"
  fi
}

# same_as_source FILE REBUILT: the verdict on FILE's bytes; fails on a difference.
same_as_source() {
  if cmp -s "$1" "$2"; then
    echo "matches the source of commit ${commit:0:12}"
  else
    echo "DIFFERS from the source of commit ${commit:0:12}"; return 1
  fi
}

status=0
case $archive in
  *.msi)
    # The signature first: a changed installer may not even be readable.
    signature_verdict "$archive"
    msi_signature=$signature msi_signed=$signed
    if ! msiextract -C "$work/archive" "$archive" >/dev/null 2>&1; then
      echo "$(basename "$archive"): $msi_signature; its contents cannot be read"
      exit 1
    fi ;;
  *) (cd "$work/archive" && cmake -E tar xf "$archive") ;;
esac
info=$(find "$work/archive" -name BUILDINFO.txt | head -1)
[ -n "$info" ] || { echo "no BUILDINFO.txt in $archive: cannot tell which source it came from" >&2; exit 2; }
packaged=$(dirname "$info")
commit=$(tr -d '\r' < "$info" | sed -n 's/^commit: \([0-9a-f]*\).*/\1/p')
[ -n "$commit" ] && git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null ||
  { echo "commit '${commit:-?}' of $archive is not in this repository" >&2; exit 2; }

# That commit's own source and build scripts, in a folder of their own.
git -C "$root" archive "$commit" | tar -x -C "$work/source"
echo "building commit $commit from source ..."
BUILD_DIR="$work/build" bash "$work/source/scripts/package.sh" "$work/rebuilt" >/dev/null

if [[ $archive == *.msi ]]; then
  # Unsigned, it must be the very bytes the source gives; signed, the
  # signature covers it and the programs in it are checked below.
  if [ "$msi_signed" = 0 ]; then
    msi_signature+="; $(same_as_source "$archive" "$work/rebuilt/$(basename "$archive")")" || status=1
  fi
  echo "$(basename "$archive"): $msi_signature"
fi
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  shipped="$packaged/$program"
  if [ ! -f "$shipped" ]; then
    echo "$program: MISSING from the package"; status=1; continue
  fi
  signature_verdict "$shipped"
  code="$shipped"
  if [ "$signed" = 1 ]; then
    code="$work/$program.unsigned"
    osslsigncode remove-signature -in "$shipped" -out "$code" >/dev/null 2>&1 || cp "$shipped" "$code"
  fi
  source=$(same_as_source "$code" "$work/build/bin/$program") || status=1
  echo "$program: $signature; $source"
done
exit $status
