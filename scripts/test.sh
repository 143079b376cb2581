#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in a prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/cross-build.sh"
cross_build "$build" -DBUILD_TESTING=ON

. "$root/scripts/wine-session.sh"
ensure_display
# Two prefixes, made side by side: the one every test uses, and one without
# Tahoma for the test of the layout's scaling.
(new_wine_prefix "$build/wine-test-plain" --no-tahoma) &
plain=$!
new_wine_prefix "$build/wine-test"
wait "$plain"
if unwritable_folder "$build/wine-test/unwritable"; then
  export TAMREL_TEST_UNWRITABLE_DIR="$build/wine-test/unwritable"
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
