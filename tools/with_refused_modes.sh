#!/usr/bin/env bash
# Runs a command with a folder on a file system that refuses to set modes and
# owners, as FAT sticks and many FUSE drivers do: a FUSE mount named in
# ZAV_REFUSED_MODES_FOLDER, once for each way bindfs has of refusing them
# (--chmod-deny --chown-deny: chmod fails; --chown-deny --chmod-ignore:
# chmod does nothing). Both keep the mode a file is made with, as cp's
# copies show. Exits 77 (a skipped test) with the reason when no such mount
# can be made, as in a container without /dev/fuse; otherwise the first
# failing status of the command, or 0.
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
mounted=()
cleanup() {
  for mount in "${mounted[@]}"; do fusermount3 -u "$mount" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

status=0
for options in "--chmod-deny --chown-deny" "--chown-deny --chmod-ignore"; do
  folder=$work/${options//[- ]/}
  mkdir -p "$folder/real" "$folder/mount"
  # shellcheck disable=SC2086 # the options are words
  bindfs $options "$folder/real" "$folder/mount" 2>"$folder/bindfs.log" ||
    skip "bindfs cannot mount here: $(cat "$folder/bindfs.log")"
  mounted+=("$folder/mount")

  # The mount must refuse what it is meant to refuse, and keep a new file's mode.
  probe=$folder/mount/probe
  (umask 022 && : >"$probe")
  if chmod 600 "$probe" 2>/dev/null && [[ $(stat -c %a "$probe") == 600 ]]; then
    echo "the mount ($options) allowed chmod" >&2
    exit 1
  fi
  if [[ $(stat -c %a "$probe") != 644 ]]; then
    echo "the mount ($options) did not keep the mode of a new file" >&2
    exit 1
  fi
  rm "$probe"

  echo "on a mount of bindfs $options"
  ZAV_REFUSED_MODES_FOLDER="$folder/mount" "$@" || status=$?
done
exit "$status"
