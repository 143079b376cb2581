#!/usr/bin/env bash
# Tells whether the programs in a release archive are what this repository's
# source builds, and whether their signatures hold:
#   scripts/verify-release.sh ARCHIVE [--ca CA.pem]
# Builds the commit named in the archive's BUILDINFO.txt in a temporary
# folder, then prints one verdict line per program. Exit 0 when every program
# is the source's and every signature is valid (and, with --ca, chains to
# that CA); 1 otherwise; 2 when the check could not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

archive= ca=
while [ $# -gt 0 ]; do
  case $1 in
    --ca) [ $# -ge 2 ] || { echo "usage: $0 ARCHIVE [--ca CA.pem]" >&2; exit 2; }; ca=$(realpath "$2"); shift 2 ;;
    -*) echo "usage: $0 ARCHIVE [--ca CA.pem]" >&2; exit 2 ;;
    *) [ -z "$archive" ] || { echo "usage: $0 ARCHIVE [--ca CA.pem]" >&2; exit 2; }; archive=$(realpath "$1"); shift ;;
  esac
done
[ -n "$archive" ] && [ -f "$archive" ] || { echo "usage: $0 ARCHIVE [--ca CA.pem]" >&2; exit 2; }
"$root/scripts/setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/archive" "$work/source"
(cd "$work/archive" && cmake -E tar xf "$archive")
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

status=0
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  shipped="$packaged/$program"
  rebuilt="$work/build/bin/$program"
  if [ ! -f "$shipped" ]; then
    echo "$program: MISSING from the archive"; status=1; continue
  fi
  verify=(osslsigncode verify -in "$shipped")
  [ -n "$ca" ] && verify+=(-CAfile "$ca")
  if report=$("${verify[@]}" 2>&1); then verified=1; else verified=0; fi
  if grep -q "No signature found" <<<"$report"; then
    signature="unsigned"
    code="$shipped"
  else
    if grep -q "MISMATCH" <<<"$report"; then
      signature="signature INVALID (the signed code was changed)"; status=1
    elif [ "$verified" = 1 ]; then
      signature="signature valid, trusted by $(basename "$ca")"
      [ -n "$ca" ] || signature="signature valid, trusted by the system's certificate authorities"
    elif [ -n "$ca" ]; then
      signature="signature valid but NOT trusted by $(basename "$ca")"; status=1
    else
      signature="signature valid, untrusted (no --ca given)"
    fi
    code="$work/$program.unsigned"
    osslsigncode remove-signature -in "$shipped" -out "$code" >/dev/null 2>&1 || cp "$shipped" "$code"
  fi
  if cmp -s "$code" "$rebuilt"; then
    source="matches the source of commit ${commit:0:12}"
  else
    source="DIFFERS from the source of commit ${commit:0:12}"; status=1
  fi
  echo "$program: $signature; $source"
done
exit $status
