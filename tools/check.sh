#!/usr/bin/env bash
# Builds ZAV and runs the whole test suite: the debug build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each
# fuzzer, the Debian package's checks, the Windows cross build under wine,
# which also exchanges files with the debug build's zav-cli, a second build
# of the packages that must give the same bytes, and the aarch64 and s390x
# cross builds under qemu-user, which exchange files with it too.
# Installs what is missing first. JOBS limits the parallel build and test jobs
# (default: all cores).
#
# With --quick, only what catches most faults before a commit, in a few
# minutes: the formatting, the dev and asan suites (asan is the optimised
# -Werror build, which finds warnings that dev does not) and the Windows
# suite under wine, each built incrementally in its own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[[ ${1:-} == --quick ]] && quick=true

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

# Each stage says its name as it starts and its time as it ends; at the end
# the times of all, and where a stage failed, which one.
stages=() current="" current_start=0 work=""
stage() {  # stage NAME COMMAND [ARGS...]
  current=$1 current_start=$SECONDS
  shift
  echo "=== $current"
  "$@"
  local seconds=$((SECONDS - current_start))
  stages+=("$(printf '%-58s %3d:%02d' "$current" $((seconds / 60)) $((seconds % 60)))")
  echo "=== $current: done in $seconds s"
  current=""
}
summary() {
  local status=$?
  [[ -n $work ]] && rm -rf "$work"
  local title="tools/check.sh"
  [[ $quick == true ]] && title+=" --quick"
  echo
  echo "Stages of $title:"
  local line
  for line in "${stages[@]}"; do echo "  $line"; done
  if [[ -n $current ]]; then
    local seconds=$((SECONDS - current_start))
    printf '  %-58s %3d:%02d  FAILED\n' "$current" $((seconds / 60)) $((seconds % 60))
  fi
  printf '  %-58s %3d:%02d\n' "all" $((SECONDS / 60)) $((SECONDS % 60))
  exit "$status"
}
trap summary EXIT

# A preset configured and built, incrementally in its own build folder.
build() {
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
}

if [[ $quick == true ]]; then
  stage "dependencies" tools/deps.sh --windows
else
  stage "dependencies" tools/deps.sh --windows --cross
fi

# The house style, before anything is built.
formatting() {
  git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror
}
stage "formatting" formatting

stage "dev: build" build dev
stage "dev: tests" ctest --preset dev -j "$jobs"

stage "asan: build" build asan
stage "asan: tests" ctest --preset asan -j "$jobs"

if [[ $quick == true ]]; then
  stage "windows: build and tests under wine" tools/test_windows.sh build/dev/src/cli/zav-cli
  echo "Quick check passed (the full check adds the fuzzers, the package and the cross builds)."
  exit 0
fi

stage "fuzz: build" build fuzz
# Every fuzzer for a share of ZAV_FUZZ_SECONDS; the reader starts from the
# corpus of protected files, the catalogue's from the compiled catalogues,
# the others from nothing.
fuzzers() {
  work=$(mktemp -d)
  local fuzzers=(fuzz_reader fuzz_stream fuzz_cli fuzz_digest fuzz_catalog)
  local share=$(( ${ZAV_FUZZ_SECONDS:-60} / ${#fuzzers[@]} ))
  local fuzzer mo
  for fuzzer in "${fuzzers[@]}"; do
    mkdir -p "$work/$fuzzer"
    [ "$fuzzer" = fuzz_reader ] && cp fuzz/corpus/* "$work/$fuzzer/"
    [ "$fuzzer" = fuzz_catalog ] && for mo in build/fuzz/locale/*/LC_MESSAGES/*.mo; do
      cp "$mo" "$work/$fuzzer/$(basename "$(dirname "$(dirname "$mo")")").mo"
    done
    echo "$fuzzer, $share s:"
    build/fuzz/fuzz/$fuzzer -max_total_time="$share" -max_len=70000 "$work/$fuzzer" 2>&1 | tail -n 2
  done
}
stage "fuzzers" fuzzers

# The Debian package from the release build, checked as a user gets it.
debian_package() {
  cmake --preset release
  rm -f build/release/zav_*.deb
  cmake --build --preset release -j "$jobs" --target package
  dist/tests/deb_test.sh build/release/zav_*.deb
}
stage "release: the Debian package and its checks" debian_package

stage "windows: build, tests under wine and the exchange" tools/test_windows.sh build/dev/src/cli/zav-cli

# The same packages again, byte for byte, from a second build made
# elsewhere, later and otherwise.
stage "second build of the packages and their comparison" tools/test_reproducible.sh

stage "aarch64 and s390x: builds, tests under qemu-user and the exchange" \
  tools/test_cross.sh build/dev/src/cli/zav-cli

echo "All tests passed."
