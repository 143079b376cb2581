#!/usr/bin/env bash
# Runs the test bundle as on a Windows host, with its one command, in a fresh
# Wine prefix whose C:\ stands in for that host:
#
#   scripts/run-test-bundle.sh TamrelDetectTool-tests-<version>.zip
#
# TAMREL_TEST_IGNORE_WINE=1 in the environment makes the tests take Wine for
# Windows, so that each test that needs Wine shows its skip.
# TAMREL_TEST_SHORT_TEMP=1 points TMP and TEMP at the 8.3 spelling of the
# temporary folder, as Windows gives it for most account names. Started as root,
# it runs as the unprivileged account tamrel-test. Exits with the runner's
# status.
set -euo pipefail
[ $# -eq 1 ] && [ -f "$1" ] || { sed -n '5p' "$0" | sed 's/^# *//' >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [ "$(id -u)" -eq 0 ]; then
  account=tamrel-test
  . "$here/test-account.sh"
  ensure_test_account "$account"
  copy=$(mktemp -d /var/tmp/tamrel-test-bundle.XXXXXX)
  mkdir "$copy/scripts"
  cp "$here/run-test-bundle.sh" "$here/wine-session.sh" "$copy/scripts/"
  cp "$zip" "$copy/"
  chown -R "$account:" "$copy"
  status=0
  runuser -u "$account" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$copy" LANG=C.UTF-8 \
    ${TAMREL_TEST_IGNORE_WINE:+TAMREL_TEST_IGNORE_WINE="$TAMREL_TEST_IGNORE_WINE"} \
    ${TAMREL_TEST_SHORT_TEMP:+TAMREL_TEST_SHORT_TEMP="$TAMREL_TEST_SHORT_TEMP"} \
    bash "$copy/scripts/run-test-bundle.sh" "$copy/$(basename "$zip")" || status=$?
  rm -rf "$copy"
  exit "$status"
fi

. "$here/wine-session.sh"
work=$(mktemp -d)
ensure_display
trap 'stop_session; rm -rf "$work"' EXIT
new_wine_prefix "$work"
start_wine_server "$WINEPREFIX"
# The bundle's own folder, whatever the archive was renamed to.
name=$(unzip -Z1 "$zip" | awk -F/ 'NR == 1 { print $1 }')
(cd "$WINEPREFIX/drive_c" && unzip -q "$zip")
echo "test bundle: C:\\$name, run as $(id -un)${TAMREL_TEST_IGNORE_WINE:+, Wine taken for Windows}${TAMREL_TEST_SHORT_TEMP:+, TEMP in its 8.3 form}"
command="C:\\$name\\run-tests.cmd"
if [ -n "${TAMREL_TEST_SHORT_TEMP:-}" ]; then
  printf '@echo off\r\nfor %%%%I in ("%%TEMP%%") do set TMP=%%%%~sI\r\nset TEMP=%%TMP%%\r\necho TEMP=%%TEMP%%\r\ncall "%s"\r\nexit /b %%ERRORLEVEL%%\r\n' \
    "$command" > "$WINEPREFIX/drive_c/short-temp.cmd"
  command='C:\short-temp.cmd'
fi
set +e
(cd "$WINEPREFIX/drive_c/$name" && wine cmd /c "$command") | tr -d '\r'
status=${PIPESTATUS[0]}
exit "$status"
