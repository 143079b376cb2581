#!/usr/bin/env bash
# Signed releases, with a throwaway certificate authority made here:
# two signed packages (archive and installer) from two folders are byte-identical; the password never
# shows in the output or on a command line; the verification command trusts
# the programs with that CA, calls them untrusted without it, catches one
# changed byte, and tells a program of another commit from this source.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
watcher=
# The command-line watch below ends with the script, however it ends.
trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The work tree as a commit of a repository of its own, so that the
# verification can build exactly what is tested here.
repo="$work/repo"
git clone -q "$root" "$repo"
(cd "$root" && git ls-files -co --exclude-standard -z) | (cd "$root" && xargs -0 cp --parents -t "$repo")
(cd "$root" && git ls-files -d -z) | (cd "$repo" && xargs -0 -r rm -f --)
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@invalid commit -qm "state under test" --allow-empty

# A certificate authority and a code-signing certificate for this run only.
pki="$work/pki"
mkdir "$pki"
cat > "$pki/ext.cnf" <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signing]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
password="pw-$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')"
printf '%s' "$password" > "$pki/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 2 -subj "/CN=Throwaway Test CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$pki/signing.key" -out "$pki/signing.csr" -subj "/CN=Throwaway Signer" 2>/dev/null
openssl x509 -req -in "$pki/signing.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile "$pki/ext.cnf" -extensions signing -out "$pki/signing.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$pki/signing.key" -in "$pki/signing.pem" -certfile "$pki/ca.pem" \
  -out "$pki/signing.p12" -passout "file:$pki/password"

# Any process whose command line holds the password, while packages are
# signed: one grep over every command line a pass, a pass every 20 ms, so
# that the watch leaves the build its cores (a signing tool lives longer).
watch_command_lines() {
  while [ ! -e "$work/stop-watch" ]; do
    # -f: the pattern from the file, so that grep's own command line holds no password.
    grep -laF -f "$pki/password" /proc/[0-9]*/cmdline >> "$work/leaks" 2>/dev/null || true
    sleep 0.02
  done
}
watch_command_lines &
watcher=$!
# The watch sees a process that holds the password on its command line for
# half a second (two commands, so that bash does not become sleep).
bash -c 'sleep 0.5; true' "$password" &
probe=$!
wait "$probe"
grep -q "^/proc/$probe/cmdline$" "$work/leaks" 2>/dev/null || fail "the watch missed a command line with the password"
sed -i "\|^/proc/$probe/cmdline$|d" "$work/leaks"

BUILD_DIR="$work/first/build" bash "$repo/scripts/package.sh" --sign "$pki/signing.p12" \
  --password-file "$pki/password" "$work/first/out" > "$work/first.log" 2>&1 || { cat "$work/first.log"; fail "signed package"; }
start=$(date +%s)
for _ in $(seq 1 100); do [ "$(date +%s)" != "$start" ] && break; sleep 0.05; done
TAMREL_SIGN_PASSWORD="$password" BUILD_DIR="$work/second/build" bash "$repo/scripts/package.sh" \
  --sign "$pki/signing.p12" "$work/second/out" > "$work/second.log" 2>&1 || { cat "$work/second.log"; fail "signed package"; }
touch "$work/stop-watch"
wait "$watcher" || true
[ ! -s "$work/leaks" ] || fail "the password stood on a command line: $(cat "$work/leaks")"
! grep -qF -f "$pki/password" "$work/first.log" "$work/second.log" || fail "the password was printed"

zip1=$(ls "$work/first/out"/*.zip)
zip2=$(ls "$work/second/out"/*.zip)
cmp "$zip1" "$zip2" || fail "two signed packages of the same commit differ"

verify() { bash "$repo/scripts/verify-release.sh" "$@" > "$work/verify.log" 2>&1; }
verify "$zip1" --ca "$pki/ca.pem" || { cat "$work/verify.log"; fail "verification with the CA"; }
[ "$(grep -c 'signature valid, trusted by ca.pem; matches the source' "$work/verify.log")" = 2 ] ||
  { cat "$work/verify.log"; fail "not both programs trusted and matching"; }
verify "$zip1" || { cat "$work/verify.log"; fail "verification without a CA"; }
[ "$(grep -c 'signature valid, untrusted (no --ca given); matches the source' "$work/verify.log")" = 2 ] ||
  { cat "$work/verify.log"; fail "without the CA, not reported as untrusted"; }

# One changed byte in a signed program.
repack() {  # repack ARCHIVE OUT: ARCHIVE unpacked, changed by the caller's edit, packed again
  rm -rf "$work/edit" && mkdir "$work/edit" && (cd "$work/edit" && cmake -E tar xf "$1")
  "$3" "$(ls -d "$work/edit"/*/ | head -1)"
  (cd "$work/edit" && zip -q -r -X "$2" .)
}
flip_byte() { printf '\x90' | dd of="$1/TamrelCheck.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null; }
repack "$zip1" "$work/changed.zip" flip_byte
! verify "$work/changed.zip" --ca "$pki/ca.pem" || fail "a changed byte passed"
grep -q '^TamrelCheck.exe: signature INVALID' "$work/verify.log" || { cat "$work/verify.log"; fail "changed byte not reported"; }
grep -q '^TamrelDetectTool.exe: signature valid, trusted by ca.pem; matches' "$work/verify.log" ||
  { cat "$work/verify.log"; fail "the unchanged program was not trusted"; }

# A program of another commit, signed with the same certificate.
other="$work/other"
git clone -q "$repo" "$other"
sed -i 's/VERSION 1\.0\.0\.0/VERSION 1.0.1.0/' "$other/CMakeLists.txt"
git -C "$other" -c user.name=test -c user.email=test@invalid commit -qam "another version"
BUILD_DIR="$work/other-build" bash "$other/scripts/package.sh" --sign "$pki/signing.p12" \
  --password-file "$pki/password" "$work/other-out" >/dev/null 2>&1 || fail "package of another commit"
take_other() {
  (mkdir -p "$work/other-unpacked" && cd "$work/other-unpacked" && cmake -E tar xf "$(ls "$work/other-out"/*.zip)")
  cp "$work/other-unpacked"/*/TamrelCheck.exe "$1/TamrelCheck.exe"; }
repack "$zip1" "$work/mixed.zip" take_other
! verify "$work/mixed.zip" --ca "$pki/ca.pem" || fail "a program of another commit passed"
grep -q '^TamrelCheck.exe: signature valid, trusted by ca.pem; DIFFERS from the source' "$work/verify.log" ||
  { cat "$work/verify.log"; fail "another commit's program not told apart"; }

# The installer: signed reproducibly, over the signed programs, and checked as they are.
msi1=$(ls "$work/first/out"/*.msi)
cmp "$msi1" "$(ls "$work/second/out"/*.msi)" || fail "two signed installers of the same commit differ"
osslsigncode verify -in "$msi1" -CAfile "$pki/ca.pem" >/dev/null 2>&1 || fail "the signed installer does not verify with the CA"
mkdir "$work/msi-files" "$work/zip-files"
msiextract -C "$work/msi-files" "$msi1" >/dev/null
(cd "$work/zip-files" && cmake -E tar xf "$zip1")
for program in TamrelDetectTool.exe TamrelCheck.exe; do
  cmp "$(find "$work/msi-files" -name "$program")" "$(find "$work/zip-files" -name "$program")" ||
    fail "the installer's $program is not the signed one of the archive"
done
verify "$msi1" --ca "$pki/ca.pem" || { cat "$work/verify.log"; fail "verification of the installer with the CA"; }
grep -q '^TamrelDetectTool-1.0.0.0-x86.msi: signature valid, trusted by ca.pem$' "$work/verify.log" &&
  [ "$(grep -c 'signature valid, trusted by ca.pem; matches the source' "$work/verify.log")" = 2 ] ||
  { cat "$work/verify.log"; fail "the installer and its programs not all trusted and matching"; }
# One changed byte in the signed installer: in the middle of its largest
# stream, the embedded cabinet, so that the change is in what is signed.
cp "$msi1" "$work/changed.msi"
/usr/bin/python3 - "$work/changed.msi" <<'PY'
import sys, olefile
with olefile.OleFileIO(sys.argv[1], write_mode=True) as package:
    name = max(package.listdir(), key=lambda entry: package.get_size(entry))
    data = bytearray(package.openstream(name).read())
    data[len(data) // 2] ^= 0x01
    package.write_stream(name, bytes(data))
PY
! cmp -s "$msi1" "$work/changed.msi" || fail "the byte was not changed"
! osslsigncode verify -in "$work/changed.msi" -CAfile "$pki/ca.pem" >/dev/null 2>&1 || fail "a changed byte in the installer passed"
! verify "$work/changed.msi" --ca "$pki/ca.pem" || fail "verify-release passed a changed installer"
grep -q '^changed.msi: signature INVALID' "$work/verify.log" || { cat "$work/verify.log"; fail "changed installer not reported"; }

echo "signed packages reproducible and verified: $(basename "$zip1") $(basename "$msi1")"
echo "1 passed, 0 failed"
