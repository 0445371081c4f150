#!/usr/bin/env bash
# Runs a command with a folder on a file system that refuses to set modes and
# owners, as FAT sticks and many FUSE drivers do: a FUSE mount (bindfs
# --chmod-deny --chown-deny) named in ZAV_REFUSED_MODES_FOLDER. Exits 77
# (a skipped test) with the reason when no such mount can be made, as in a
# container without /dev/fuse.
#
#   tools/with_refused_modes.sh COMMAND [ARGS...]
set -euo pipefail

skip() {
  echo "skipped: $*" >&2
  exit 77
}
command -v bindfs >/dev/null || skip "bindfs is not installed (tools/deps.sh)"
command -v fusermount3 >/dev/null || skip "fusermount3 is not installed (tools/deps.sh)"
[[ -r /dev/fuse && -w /dev/fuse ]] || skip "/dev/fuse cannot be opened here"

work=$(mktemp -d "${TMPDIR:-/tmp}/zav-modes.XXXXXX")
mounted=""
cleanup() {
  [[ -n $mounted ]] && fusermount3 -u "$work/mount" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/real" "$work/mount"
bindfs --chmod-deny --chown-deny "$work/real" "$work/mount" 2>"$work/bindfs.log" ||
  skip "bindfs cannot mount here: $(cat "$work/bindfs.log")"
mounted=yes

# The mount must refuse what it is meant to refuse.
: >"$work/mount/probe"
if chmod 600 "$work/mount/probe" 2>/dev/null; then
  echo "the mount allowed chmod" >&2
  exit 1
fi
rm "$work/mount/probe"

ZAV_REFUSED_MODES_FOLDER="$work/mount" "$@"
