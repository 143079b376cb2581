# Sourced by the packaging scripts.
# release_facts ROOT: what the packages name of the source at ROOT: commit
# (or "unknown" outside git), epoch (the commit's time, or a fixed one
# outside git) and mtime (the same in UTC, for time stamps), and dirty (a
# note when the tree has uncommitted changes).
release_facts() {
  local root=$1
  commit=$(git -C "$root" rev-parse HEAD 2>/dev/null || echo unknown)
  epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1767225600)
  mtime=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  dirty=
  [ "$commit" = unknown ] || git -C "$root" diff --quiet HEAD -- 2>/dev/null || dirty=" (with uncommitted changes)"
}
