#!/usr/bin/env bash
# Cross-builds the core, the format, the platform layer and zav-cli for
# aarch64 and for big-endian s390x, runs their tests under qemu-user, and then
# has every build protect the same files and restore every other build's
# files byte for byte (src/cli/tests/exchange_test.py). Pass the native
# zav-cli as the first argument to take it into the exchange.
set -euo pipefail
cd "$(dirname "$0")/.."

native_cli=${1:-}
jobs=${JOBS:-$(nproc)}

builds=()
[[ -n "$native_cli" ]] && builds+=("$(uname -m)=$(realpath "$native_cli")")
for arch in aarch64 s390x; do
  start=$SECONDS
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs"
  ctest --preset "$arch" -j "$jobs"
  echo "$arch build and tests under qemu-user: $((SECONDS - start)) s"
  # The build's own script that runs its zav-cli in the emulator.
  builds+=("$arch=build/$arch/src/cli/zav-cli-emulated")
done

python3 src/cli/tests/exchange_test.py tests/data "${builds[@]}"
