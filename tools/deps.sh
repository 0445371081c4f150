#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building and testing ZAV needs,
# only those that are missing. Pass "--windows" to add the cross compiler and
# wine for the Windows build, "--screenshots" for tools/screenshots_windows.sh.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n libgl-dev
  fonts-noto-cjk desktop-file-utils shared-mime-info openssl time
)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
  # The drag onto zav.exe from the Linux side: an X server, a window manager,
  # xdotool and Xlib for the test's drop source.
  packages+=(xvfb openbox xdotool x11-utils libx11-dev)
fi
# tools/screenshots_windows.sh: an X server, a window manager, xdotool,
# ImageMagick, Japanese fonts and locale.
if [[ "${1:-}" == "--screenshots" ]]; then
  packages+=(xvfb openbox xdotool imagemagick x11-utils fonts-ipafont-gothic locales)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
