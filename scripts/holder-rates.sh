#!/usr/bin/env bash
# Builds the test programs and prints how often each verdict came beside each
# holder shape and lock (tests/support/HolderShapes.h), in the check and in
# the window, in a Wine prefix of its own (build/wine-rates). Started as
# root, it runs as the unprivileged test account, as the tests do.
#   scripts/holder-rates.sh [runs] [check|window]   (default 20 runs, both programs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/test-account.sh"
as_test_account_when_root "$root" "$build" scripts/holder-rates.sh "$@"

. "$root/scripts/cross-build.sh"
cross_build "$build" -DBUILD_TESTING=ON holder_rates >/dev/null

. "$root/scripts/wine-session.sh"
ensure_display
new_wine_prefix "$build/wine-rates"
start_wine_server "$WINEPREFIX"
echo "machine: $(nproc) cores; $(wine --version); date: $(date -u +%Y-%m-%d); runs per row: ${1:-20}"
wine "$build/tests/e2e/HolderRates.exe" "${1:-20}" "${2:-}" | tr -d '\r'
