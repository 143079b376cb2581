#!/usr/bin/env bash
# on-apart-display.sh COMMAND...: runs COMMAND on the display of the prefix
# kept apart (TAMREL_TEST_APART_DISPLAY, which the test command starts), so
# that its windows and its keyboard are no other test's.
set -euo pipefail
if [ -z "${TAMREL_TEST_APART_DISPLAY:-}" ]; then
  echo "TAMREL_TEST_APART_DISPLAY is not set: run the tests with scripts/test.sh" >&2
  exit 1
fi
DISPLAY=$TAMREL_TEST_APART_DISPLAY exec "$@"
