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

if [[ $quick == true ]]; then
  tools/deps.sh --windows
else
  tools/deps.sh --windows --cross
fi

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

# The house style, before anything is built.
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

if [[ $quick == true ]]; then
  tools/test_windows.sh build/dev/src/cli/zav-cli
  echo "Quick check passed (the full check adds the fuzzers, the package and the cross builds)."
  exit 0
fi

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
# Every fuzzer for a share of ZAV_FUZZ_SECONDS; the reader starts from the
# corpus of protected files, the catalogue's from the compiled catalogues,
# the others from nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzzers=(fuzz_reader fuzz_stream fuzz_cli fuzz_digest fuzz_catalog)
share=$(( ${ZAV_FUZZ_SECONDS:-60} / ${#fuzzers[@]} ))
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$work/$fuzzer"
  [ "$fuzzer" = fuzz_reader ] && cp fuzz/corpus/* "$work/$fuzzer/"
  [ "$fuzzer" = fuzz_catalog ] && for mo in build/fuzz/locale/*/LC_MESSAGES/*.mo; do
    cp "$mo" "$work/$fuzzer/$(basename "$(dirname "$(dirname "$mo")")").mo"
  done
  echo "$fuzzer, $share s:"
  build/fuzz/fuzz/$fuzzer -max_total_time="$share" -max_len=70000 "$work/$fuzzer" 2>&1 | tail -n 2
done

# The Debian package from the release build, checked as a user gets it.
cmake --preset release
rm -f build/release/zav_*.deb
cmake --build --preset release -j "$jobs" --target package
dist/tests/deb_test.sh build/release/zav_*.deb

windows_start=$SECONDS
tools/test_windows.sh build/dev/src/cli/zav-cli
echo "Windows build and tests under wine: $((SECONDS - windows_start)) s"

# The same packages again, byte for byte, from a second build made
# elsewhere, later and otherwise.
reproducible_start=$SECONDS
tools/test_reproducible.sh
echo "Second build of the packages and their comparison: $((SECONDS - reproducible_start)) s"

cross_start=$SECONDS
tools/test_cross.sh build/dev/src/cli/zav-cli
echo "aarch64 and s390x builds, tests under qemu-user and the exchange: $((SECONDS - cross_start)) s"

echo "All tests passed."
