# Sourced by the test command, the holder rates and the test bundle's run: the unprivileged test account.

# ensure_test_account ACCOUNT: the unprivileged system account, made when missing.
ensure_test_account() {
  id -u "$1" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1"
}

# as_test_account_when_root ROOT BUILD SCRIPT [ARGS...]: started as root,
# installs what is missing and runs ROOT/SCRIPT as the test account (does not
# return then); otherwise returns at once.
as_test_account_when_root() {
  [ "$(id -u)" -eq 0 ] || return 0
  "$1/scripts/setup.sh"
  run_as_test_account "$@"
}

# run_as_test_account ROOT BUILD SCRIPT [ARGS...]: runs ROOT/SCRIPT as the
# unprivileged account tamrel-test (made when missing), with BUILD as its
# build folder. Does not return: exits with the script's status.
run_as_test_account() {
  local root=$1 build=$2 script=$3 account=tamrel-test
  shift 3
  ensure_test_account "$account"
  # A tree the account cannot read (a clone in a private folder) is copied
  # to one it owns; its build folder then lies there too.
  local copy=
  if ! runuser -u "$account" -- test -r "$root/CMakeLists.txt" -a -x "$root/scripts"; then
    # One copy per run, so that runs side by side never share one.
    copy=$(mktemp -d /var/tmp/tamrel-test-source.XXXXXX)
    chmod 755 "$copy"
    echo "test: $account cannot read $root; testing a copy in $copy"
    cp -a "$root/." "$copy"
    rm -rf "$copy/build"
    chown -R "$account:" "$copy"
    root=$copy
    build=$copy/build
  fi
  # The build folder is the account's, whoever built there before; a folder
  # that an earlier run made refusing is made deletable again first.
  mkdir -p "$build"
  find "$build" -maxdepth 3 -name unwritable -type d -exec chattr -i {} + >/dev/null 2>&1 || true
  # A folder in which files can be made but not deleted, which binds root
  # too and only root can make: for the test of a delete that the system
  # takes and the folder then refuses.
  local appendOnly=$build/append-only
  chattr -a "$appendOnly" >/dev/null 2>&1 || true
  rm -rf "$appendOnly"
  chown -R "$account:" "$build"
  mkdir "$appendOnly" && chown "$account:" "$appendOnly"
  chattr +a "$appendOnly" 2>/dev/null || echo "test: cannot make $appendOnly append-only; its test will skip"
  local home=$build/.test-account-home
  mkdir -p "$home"
  # git refuses a repository that another account owns unless told it is
  # safe, in a configuration that a local clone's helpers read too.
  printf '[safe]\n\tdirectory = %s\n\tdirectory = %s/.git\n' "$root" "$root" > "$home/gitconfig"
  chown -R "$account:" "$home"
  local status=0
  # The system's own PATH: root's may name folders the account cannot enter.
  runuser -u "$account" -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    ${CI:+CI="$CI"} BUILD_DIR="$build" GIT_CONFIG_GLOBAL="$home/gitconfig" \
    bash "$root/$script" "$@" || status=$?
  # Anyone may delete the build folder again.
  chattr -a "$appendOnly" >/dev/null 2>&1 || true
  if [ -n "$copy" ]; then
    find "$copy" -maxdepth 4 -name unwritable -type d -exec chattr -i {} + >/dev/null 2>&1 || true
    rm -rf "$copy"
  fi
  exit "$status"
}
