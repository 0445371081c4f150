#!/usr/bin/env bash
# Builds the release packages a second time and compares them byte for byte
# with those of the first build: the Debian package in build/release and the
# Windows installer and zip in build/windows, which each build's SHA256SUMS
# names (build them first, as tools/check.sh does). The second build is made
# as someone else would make it: from a copy of the same commit and working
# files in another folder (whose name has a space), a year later (by
# libfaketime), under another umask, locale and time zone, and without the
# tests and benchmarks, which must not reach the packages either. Where the
# packages differ, tools/compare_builds.py shows the member and the bytes.
# JOBS limits the parallel build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
command -v faketime >/dev/null || { echo "faketime is not installed (tools/deps.sh)" >&2; exit 1; }
for sums in build/release/SHA256SUMS build/windows/SHA256SUMS; do
  [[ -f $sums ]] || { echo "no $sums: build the packages first" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/another folder/zav"
# The same commit, whose time the packages carry, and the same files as
# here, committed or not (written under the second umask, below).
git clone -q --shared --no-checkout . "$copy"

# The variations: each differs from this build's.
[[ $(umask) == 0077 ]] && second_umask=0022 || second_umask=0077
[[ $(locale 2>/dev/null | sed -n 's/^LC_CTYPE="\?\([^"]*\)"\?$/\1/p') == ja* ]] &&
  second_locale=en_US.UTF-8 || second_locale=ja_JP.UTF-8
second_tz='<+1345>-13:45'
[[ ${TZ:-} == "$second_tz" ]] && second_tz='<-0930>9:30'
shift_time=+400d
echo "second build: in '$copy', $shift_time, umask $second_umask, LC_ALL=$second_locale, TZ=$second_tz"

log="$scratch/build.log"
if ! (
  umask "$second_umask"
  git ls-files -z -co --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
    tar -xmf - --no-same-permissions -C "$copy"
  cd "$copy"
  export LC_ALL=$second_locale TZ=$second_tz
  unset LANGUAGE
  # The clock moves a year on; the files' times stay as they are on disk
  # (libfaketime would move those too, which no real build sees).
  NO_FAKE_STAT=1 faketime -m -f "$shift_time" bash -euc '
    cmake --preset release -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF
    cmake --build --preset release -j "$1" --target package
    cmake --preset windows -DZAV_BUILD_TESTS=OFF
    cmake --build --preset windows -j "$1"' bash "$jobs"
) >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "FAIL: the second build failed" >&2
  exit 1
fi

same=true
for preset in release windows; do
  echo "== build/$preset"
  python3 tools/compare_builds.py "build/$preset" "$copy/build/$preset" || same=false
done
if [[ $same != true ]]; then
  echo "FAIL: the two builds differ (A: this build, B: the second one)" >&2
  exit 1
fi
echo "Both builds gave the same bytes."
