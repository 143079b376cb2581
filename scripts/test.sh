#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in a prefix of its own.
# Started as root, it installs what is missing and then runs as the
# unprivileged account tamrel-test: root ignores file permissions that every
# Windows user meets, so a suite that passes only as root proves nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/test-account.sh"
as_test_account_when_root "$root" "$build" scripts/test.sh "$@"

. "$root/scripts/cross-build.sh"
cross_build "$build" -DBUILD_TESTING=ON

. "$root/scripts/wine-session.sh"
ensure_display
# The prefixes, made side by side: the one most tests use; one without
# Tahoma for the test of the layout's scaling; one for the unit tests, which
# point its desktop elsewhere; one for the end-to-end tests beside holders,
# which run from a copy of their folders, on a display of their own. Tests
# in different prefixes share no desktop and no Wine server.
(new_wine_prefix "$build/wine-test-plain" --no-tahoma) &
plain=$!
(new_wine_prefix "$build/wine-test-unit") &
unit=$!
(new_wine_prefix "$build/wine-test-apart") &
apart=$!
new_wine_prefix "$build/wine-test"
wait "$plain" "$unit" "$apart"
start_virtual_display
export TAMREL_TEST_APART_DISPLAY=$VIRTUAL_DISPLAY
# The folder in which no file can be made is made so by ctest itself, before
# the tests that need it (a setup fixture), and given back after them; should
# ctest be stopped halfway, the end of the session gives it back.
UNWRITABLE_FOLDER=$build/wine-test/unwritable
# One Wine server per prefix for the whole run, with its output closed: a
# server that a test starts keeps that test's output open until the last
# Wine process ends, and ctest would wait for it.
start_wine_server "$build/wine-test/prefix"
start_wine_server "$build/wine-test-plain/prefix"
start_wine_server "$build/wine-test-unit/prefix"
start_wine_server "$build/wine-test-apart/prefix" "$TAMREL_TEST_APART_DISPLAY"
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
echo "tests ran as $(id -un) (uid $(id -u))"
exit "$status"
