#!/usr/bin/env bash
# in-a-group.sh PROGRAM FILTER: fails when FILTER, the end-to-end tests that
# no ctest group runs, selects any, so that a new suite is never left out.
set -euo pipefail
listed=$(wine "$1" --gtest_list_tests "--gtest_filter=$2" | tr -d '\r')
if grep -q '^  ' <<<"$listed"; then
  echo "end-to-end tests in no ctest group:"
  echo "$listed"
  exit 1
fi
echo "every end-to-end test is in a group"
