#!/usr/bin/env bash
# Builds and runs the benchmark: the tool against a minimal Win32 reference
# program and the check against a minimal console program, in a Wine prefix
# of its own (build/wine-bench). Prints the tables.
#   scripts/bench.sh [rounds]   (default 31)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/cross-build.sh"
cross_build "$build" benchmark >/dev/null

. "$root/scripts/wine-session.sh"
ensure_display
new_wine_prefix "$build/wine-bench"
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1); $(wine --version)"
echo "date: $(date -u +%Y-%m-%d)"
wine "$build/bench/benchmark.exe" "$(winepath -w "$build/bin/TamrelDetectTool.exe")" \
  "$(winepath -w "$build/bench/reference/Reference.exe")" "$(winepath -w "$build/bin/TamrelCheck.exe")" \
  "$(winepath -w "$build/bench/reference/ConsoleReference.exe")" \
  "$(winepath -w "$build/bench/nonholding/TamrelDetectTool.exe")" \
  "$(winepath -w "$build/bench/nonholding/Reference.exe")" "${1:-31}" | tr -d '\r'
