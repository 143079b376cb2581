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
# Always set: a test that needs the folder fails when it is empty.
TAMREL_TEST_UNWRITABLE_DIR=$(unwritable_folder "$build/wine-test/unwritable")
export TAMREL_TEST_UNWRITABLE_DIR
# Made refusing by this run: given back its rights when the run ends.
UNWRITABLE_FOLDER=$TAMREL_TEST_UNWRITABLE_DIR
[ "$UNWRITABLE_FOLDER" != /proc/sys ] || UNWRITABLE_FOLDER=
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
