#!/usr/bin/env bash
# check-recipes.sh README: every agent recipe in the administrators' read-me
# decides "works" on the exit code and the check's own last line (or the
# record's result) together, never on the exit code alone: a lock library
# that ends the process itself may leave exit code 0 and no line.
set -euo pipefail
readme=$1
fail() { echo "FAIL: $*"; exit 1; }
decisions=$(grep -n 'if (\$code' "$readme" || true)
[ -n "$decisions" ] || fail "no recipe decision found in $readme"
count=0
while IFS= read -r decision; do
  count=$((count + 1))
  case $decision in
    *'$code -eq 0 -and @($line)[-1] -ceq '"'Tamrel works properly'"*) ;;
    *'$code -eq 0 -and $record.result -ceq '"'works'"*) ;;
    *) fail "a recipe decides on less than the exit code and the line: $decision" ;;
  esac
done <<<"$decisions"
# Each recipe reads the check's output as lines, the last one its own.
! grep -n '\$record = \$json |' "$readme" || fail "a recipe reads the record from more than the last line"
echo "$count recipe decisions take the exit code and the line together"
