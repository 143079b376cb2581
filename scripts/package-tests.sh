#!/usr/bin/env bash
# Builds the test programs and writes the test bundle for a Windows host:
#   <output>/TamrelDetectTool-tests-<version>.zip
#
#   scripts/package-tests.sh [output folder]
#
# Output folder: default build-release/package, beside the release. The
# archive holds the test programs, the stand-in lock libraries and fixtures
# in the folders the tests expect, the runner with its list and its one
# command (run-tests.cmd) and a read-me. Two runs from the same commit give
# the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test-bundle}
usage() { sed -n '4,4p' "$0" | sed 's/^# *//' >&2; exit 2; }
[ $# -le 1 ] || usage
case ${1:-} in -*) usage ;; esac
output=${1:-$root/build-release/package}
out=$(mkdir -p "$output" && cd "$output" && pwd)

. "$root/scripts/cross-build.sh"
. "$root/scripts/release-facts.sh"
cross_build "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="TamrelDetectTool-tests-$version"
release_facts "$root"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$build/tests/bundle/RunTests.exe" "$build/tests/bundle/run-tests.cmd" "$build/tests/bundle/tests.list" "$stage/$name/"
# The programs and libraries of the test folders, in their places; what the
# tests leave there (journals, logs) stays behind.
(cd "$build" && find tests/unit tests/e2e -type f \( -name '*.exe' -o -name '*.dll' \) -print0) |
  while IFS= read -r -d '' file; do
    mkdir -p "$stage/$name/$(dirname "$file")"
    cp "$build/$file" "$stage/$name/$file"
  done
sed "s/@PROJECT_VERSION@/$version/g" "$root/packaging/TESTS.txt.in" | sed 's/$/\r/' > "$stage/$name/README.txt"
printf 'product: Tamrel Detect Tool, test bundle\nversion: %s\ncommit: %s%s\n' "$version" "$commit" "$dirty" |
  sed 's/$/\r/' > "$stage/$name/BUILDINFO.txt"
find "$stage/$name" -type d -exec chmod 0755 {} +
find "$stage/$name" -type f -exec chmod 0644 {} +
find "$stage/$name" -exec env TZ=UTC touch -d "$mtime" {} +

# Sorted names, no extra fields: the same bytes from any folder at any time.
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D "$out/$name.zip" -@)
(cd "$out" && sha256sum "$name.zip") > "$out/$name.zip.sha256"
echo "package-tests: $out/$name.zip"
