#!/usr/bin/env bash
# check-runner.sh BUNDLE_DIR: the test bundle's runner, started as on a
# Windows host through its one command, counts each test of a program of
# known results, names the failures and the skips with their reasons, counts
# a program that did not start as a failure, exits 1 when anything failed
# and 0 when nothing did, and refuses to run unelevated.
set -euo pipefail
bundle=$1
work=$(mktemp -d "$bundle/check.XXXXXX")
trap 'rm -rf "$work" "$bundle/results"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
name=$(basename "$work")

# run LIST: the runner's output (without carriage returns) in $output, its exit code in $code.
run() {
  printf '%b' "$1" > "$work/tests.list"
  code=0
  (cd "$bundle" && wine cmd /c run-tests.cmd "$name\\tests.list" > "$work/out" 2>/dev/null) || code=$?
  output=$(tr -d '\r' < "$work/out")
}

run 'passing\tfixture/RunnerFixture.exe\t--gtest_filter=*Passes:*Skips*\r\n'
[ "$code" = 0 ] || fail "exit code $code for a run without failures: $output"
grep -qx 'passing: passed (2 passed, 0 failed, 1 skipped)' <<<"$output" || fail "program line: $output"
grep -qx '  skipped: Known.SkipsWithItsReason: the reason for the skip' <<<"$output" || fail "skip line: $output"
[ "$(tail -n 1 <<<"$output")" = "2 passed, 0 failed, 1 skipped" ] || fail "last line: $output"

run '# a comment\r\nall\tfixture/RunnerFixture.exe\t\r\nmissing\tfixture/Missing.exe\t\r\n'
[ "$code" = 1 ] || fail "exit code $code for a run with failures: $output"
grep -qx 'all: FAILED (2 passed, 1 failed, 1 skipped)' <<<"$output" || fail "program line: $output"
grep -q '^  failed: Known.Fails (see results\\all.log)$' <<<"$output" || fail "failure line: $output"
grep -qx 'missing: FAILED (0 passed, 1 failed, 0 skipped)' <<<"$output" || fail "missing program: $output"
grep -qx '  failed: the program did not start (see results\\missing.log)' <<<"$output" || fail "missing program: $output"
[ "$(tail -n 1 <<<"$output")" = "2 passed, 2 failed, 1 skipped" ] || fail "last line: $output"
grep -q 'Expected equality' "$bundle/results/all.log" || fail "the program's output is not in its log"
# One failure alone is a failed run; so is a program that failed without a failing test.
run 'one\tfixture/RunnerFixture.exe\t--gtest_filter=*Passes:*Fails\r\n'
[ "$code" = 1 ] || fail "exit code $code for a run with one failure: $output"
run 'missing\tfixture/Missing.exe\t\r\n'
[ "$code" = 1 ] || fail "exit code $code for a program that did not start: $output"
[ "$(tail -n 1 <<<"$output")" = "0 passed, 1 failed, 0 skipped" ] || fail "last line: $output"
# A program that ends with its own exit code and no failed test has failed.
run 'ends\tfixture/RunnerFixture.exe\t--gtest_also_run_disabled_tests --gtest_filter=*Passes:*EndsWithItsOwnCode\r\n'
[ "$code" = 1 ] || fail "exit code $code for a program that ended with its own code: $output"
grep -qx 'ends: FAILED (2 passed, 1 failed, 0 skipped)' <<<"$output" || fail "own exit code, program line: $output"
grep -q '^  failed: the program ended with exit code 0x00000064 without a failed test' <<<"$output" ||
  fail "own exit code, failure line: $output"
# From a Command Prompt that was not opened as administrator: refused, with the reason.
rm -rf "$bundle/results"
code=0
(cd "$bundle" && wine fixture/Unelevated.exe cmd /c run-tests.cmd "$name\\tests.list" > "$work/out" 2>/dev/null) || code=$?
output=$(tr -d '\r' < "$work/out")
[ "$code" = 2 ] || fail "exit code $code unelevated: $output"
grep -q '^RunTests: run this from an elevated Command Prompt (Run as administrator)' <<<"$output" ||
  fail "no refusal unelevated: $output"
[ ! -d "$bundle/results" ] || fail "an unelevated run ran tests"
echo "the runner counts, names and exits as it should"
