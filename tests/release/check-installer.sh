#!/usr/bin/env bash
# The installer under Wine, in a prefix of its own, as the account the tests
# run as: a silent install puts both programs, the shortcut, the uninstall
# entry and the event source in place and the installed check runs; the next
# version replaces it in place; an older one is refused over a newer one; the
# uninstall leaves nothing of ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
fail() { echo "FAIL: $*"; exit 1; }

. "$root/scripts/msi-package.sh"
. "$root/scripts/wine-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT
# First, so that a failure before the installs stops this prefix's server, not the other tests'.
new_wine_prefix "$work/wine" >/dev/null

BUILD_DIR="$work/build" bash "$root/scripts/package.sh" "$work/out" >/dev/null
current=$(ls "$work/out"/*.msi)
# The next version: the same files under a newer version, as the next release's package would hold them.
mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$(ls "$work/out"/*.zip)")
build_msi "$(ls -d "$work/unpacked"/*/)" 1.0.1.0 next-commit 1767225600 https://tamrel.example/detect-tool "$work/next.msi"
current_code="{$(msi_product_code 1.0.0.0)}" next_code="{$(msi_product_code 1.0.1.0)}"
[ "$current_code" != "$next_code" ] || fail "two versions have one product code"

start_wine_server "$WINEPREFIX"
installed="$WINEPREFIX/drive_c/Program Files/Tamrel Detect Tool"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tamrel Detect Tool'

msiexec() { wine msiexec "$@" </dev/null >/dev/null 2>&1; }
# query KEY: the key's values as reg prints them, without carriage returns; empty when it is missing.
query() {
  local values
  values=$(wine reg query "$1" 2>/dev/null) || return 0
  tr -d '\r' <<<"$values"
}
# entries: the uninstall entries named Tamrel Detect Tool, one "key version" line each.
entries() {
  local key
  for key in $(wine reg query "$uninstall" 2>/dev/null | tr -d '\r' | grep -o '{[0-9A-F-]*}$'); do
    local values
    values=$(query "$uninstall\\$key")
    grep -q "DisplayName *REG_SZ *Tamrel Detect Tool$" <<<"$values" &&
      echo "$key $(sed -n 's/.*DisplayVersion *REG_SZ *//p' <<<"$values")"
  done
  return 0
}
shortcuts() {
  find "$WINEPREFIX/drive_c" -name 'Tamrel Detect Tool.lnk' -path '*Start Menu/Programs*' 2>/dev/null
}

# Install.
msiexec /i "$(winepath -w "$current")" /qn || fail "silent install exited with $?"
for file in TamrelDetectTool.exe TamrelCheck.exe README.txt LICENSE.txt BUILDINFO.txt; do
  [ -f "$installed/$file" ] || fail "$file not installed in Program Files\\Tamrel Detect Tool"
done
cmp "$installed/TamrelCheck.exe" "$work/build/bin/TamrelCheck.exe" || fail "the installed check is not the built one"
version=$(wine "C:\\Program Files\\Tamrel Detect Tool\\TamrelCheck.exe" --version 2>/dev/null | tr -d '\r')
grep -q "1\.0\.0\.0" <<<"$version" || fail "the installed check says: $version"
# Per machine: Windows puts the shortcut in all users' Programs; this Wine in the installing user's.
[ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"
[ "$(entries)" = "$current_code 1.0.0" ] || fail "uninstall entries after the install: $(entries)"
entry=$(query "$uninstall\\$current_code")
for value in "Publisher *REG_SZ *The TamrelDetectTool developers" "URLInfoAbout *REG_SZ *https://tamrel.example/detect-tool" \
             "NoModify *REG_DWORD *0x1" "NoRepair *REG_DWORD *0x1"; do
  grep -q "$value" <<<"$entry" || fail "the uninstall entry lacks $value: $entry"
done
grep -q 'EventMessageFile *REG_EXPAND_SZ *C:\\Program Files\\Tamrel Detect Tool\\TamrelCheck.exe$' <<<"$(query "$source_key")" ||
  fail "event source: $(query "$source_key")"

# The next version over it: one entry, the new one.
msiexec /i "$(winepath -w "$work/next.msi")" /qn || fail "upgrade exited with $?"
[ "$(entries)" = "$next_code 1.0.1" ] || fail "uninstall entries after the upgrade: $(entries)"
[ -f "$installed/TamrelCheck.exe" ] || fail "the upgrade removed the check"

# An older one over the newer: refused by its launch condition, whose message
# the package tables test reads (this Wine logs no message of a silent run).
status=0
msiexec /i "$(winepath -w "$current")" /qn || status=$?
# 1603, a fatal error, of which the host's shell sees the low byte.
[ "$status" = $((1603 & 255)) ] || fail "an older version over a newer one exited with $status"
[ "$(entries)" = "$next_code 1.0.1" ] || fail "uninstall entries after the refused downgrade: $(entries)"

# Uninstall: nothing of ours is left.
msiexec /x "$next_code" /qn || fail "uninstall exited with $?"
[ ! -e "$installed" ] || fail "left in Program Files: $(ls -A "$installed")"
[ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
[ -z "$(entries)" ] || fail "uninstall entry left: $(entries)"
[ -z "$(query "$source_key")" ] || fail "event source key left: $(query "$source_key")"

echo "installed, upgraded, refused a downgrade and uninstalled as $(id -un)"
echo "1 passed, 0 failed"
