#!/usr/bin/env bash
# Builds the test bundle twice, in two folders and at two times, and checks
# that the archives agree byte for byte, that the bundle holds the runner,
# its one command, its list and read-me, and exactly the programs and
# libraries of the build's test folders, among them every program the list
# names, and that its runner, unpacked outside the build, runs some of them
# to their end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

BUILD_DIR="$work/first/build" bash "$root/scripts/package-tests.sh" "$work/first/out" >/dev/null
start=$(date +%s)
for _ in $(seq 1 100); do [ "$(date +%s)" != "$start" ] && break; sleep 0.05; done
BUILD_DIR="$work/second/build" bash "$root/scripts/package-tests.sh" "$work/second/out" >/dev/null

name=TamrelDetectTool-tests-1.0.0.0
zip1=$work/first/out/$name.zip
[ -f "$zip1" ] || fail "no $name.zip: $(ls "$work/first/out")"
cmp "$zip1" "$work/second/out/$name.zip" || fail "the two bundles differ"
(cd "$work/first/out" && sha256sum -c --quiet "$name.zip.sha256") || fail "bundle checksum wrong"

listing=$(cmake -E tar tf "$zip1" | sed "s|^$name/||" | LC_ALL=C sort)
for file in BUILDINFO.txt README.txt RunTests.exe run-tests.cmd tests.list; do
  grep -qx "$file" <<<"$listing" || fail "the bundle holds no $file"
done
built=$(cd "$work/first/build" && find tests/unit tests/e2e -type f \( -name '*.exe' -o -name '*.dll' \) | LC_ALL=C sort)
[ "$(grep '^tests/' <<<"$listing")" = "$built" ] ||
  fail "the bundle's test folders differ from the build's: $(diff <(grep '^tests/' <<<"$listing") <(echo "$built") || true)"
mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$zip1")
bundle=$work/unpacked/$name
entries=0
while IFS=$'\t' read -r entry program _; do
  [ -f "$bundle/$program" ] || fail "$entry's program $program is not in the bundle"
  entries=$((entries + 1))
done < <(tr -d '\r' < "$bundle/tests.list")
# The list is ctest's own: every test program that ctest runs from the build.
for expected in platform_tests lock_tests lock_load_beside lock_load_alone check_tests form_tests e2e_window \
                e2e_check e2e_check_thousand e2e_program_files; do
  grep -q "^$expected"$'\t' <(tr -d '\r' < "$bundle/tests.list") || fail "the list names no $expected"
done
# Text for Notepad: every line ends in CR LF.
for text in run-tests.cmd tests.list README.txt BUILDINFO.txt; do
  [ "$(grep -c $'[^\r]$\|^$' "$bundle/$text" || true)" = 0 ] || fail "$text has lines without Windows line ends"
done
tr -d '\r' < "$bundle/BUILDINFO.txt" | grep -q "^commit: $(git -C "$root" rev-parse HEAD 2>/dev/null || echo unknown)" ||
  fail "BUILDINFO.txt names another commit"

# Unpacked outside the build, the runner starts programs from the bundle's
# own folders, the load tests with their planted library among them.
grep -E '^(check_tests|lock_load_beside|lock_load_alone)'$'\t' <(tr -d '\r' < "$bundle/tests.list") |
  sed 's/$/\r/' > "$bundle/quick.list"
output=$(cd "$bundle" && wine cmd /c run-tests.cmd quick.list 2>/dev/null | tr -d '\r') || fail "the runner failed: $output"
grep -qx 'check_tests: passed .*' <<<"$output" || fail "check_tests did not pass: $output"
grep -qx 'lock_load_alone: passed (1 passed, 0 failed, 0 skipped)' <<<"$output" || fail "lock_load_alone: $output"
grep -Eqx '[1-9][0-9]* passed, 0 failed, [0-9]+ skipped' <<<"$(tail -n 1 <<<"$output")" || fail "last line: $output"
echo "the test bundle is reproducible and holds the $entries programs its runner starts"
