#!/usr/bin/env bash
# Runs COMMAND with a slow file system mounted (tests/desktop/slow_fs.c, built
# here with the host's compiler), its folder in ZAV_SLOW_FOLDER, and
# unmounts it however COMMAND ends. Exits 77 (skipped) where FUSE cannot be
# had: no /dev/fuse (a container), no FUSE library or tools, no leave to
# mount. Otherwise COMMAND's exit status.
#
#   with_slow_fs.sh BYTES_PER_SECOND COMMAND [ARGS...]
set -euo pipefail
rate=$1
shift
here=$(dirname "$0")
skip() { echo "skipped: $*"; exit 77; }
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (fuse3)"
pkg-config --exists fuse3 2>/dev/null || skip "no FUSE library (libfuse3-dev)"

work=$(mktemp -d "${TMPDIR:-/tmp}/zav-slow.XXXXXX")
fs_pid=""
cleanup() {
  fusermount3 -u "$work/mount" 2>/dev/null || true
  [[ -n $fs_pid ]] && wait "$fs_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cc -O1 -o "$work/slow_fs" "$here/slow_fs.c" $(pkg-config --cflags --libs fuse3)
mkdir "$work/backing" "$work/mount"
"$work/slow_fs" "$work/backing" "$work/mount" "$rate" </dev/null >"$work/fs.log" 2>&1 &
fs_pid=$!
for _ in $(seq 100); do
  mountpoint -q "$work/mount" && break
  kill -0 "$fs_pid" 2>/dev/null || break
  sleep 0.05
done
mountpoint -q "$work/mount" || skip "no leave to mount: $(cat "$work/fs.log")"

export ZAV_SLOW_FOLDER=$work/mount
status=0
"$@" || status=$?
exit "$status"
