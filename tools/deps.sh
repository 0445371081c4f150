#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building and testing ZAV needs,
# only those that are missing. Options, in any order: "--windows" adds the
# cross compiler, wine and NSIS for the Windows build, "--cross" the cross
# compilers and qemu-user for the aarch64 and s390x builds, "--screenshots"
# what tools/screenshots_windows.sh needs.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n libgl-dev libxcb1-dev
  xvfb openbox x11-utils
  fonts-noto-cjk desktop-file-utils shared-mime-info openssl time
  librsvg2-bin man-db lintian appstream xdg-utils zsh
  # What a screen reader sees of the Qt window: the accessibility bus and pyatspi.
  at-spi2-core python3-pyatspi dbus
)
if [[ " $* " == *" --windows "* ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis)
  # The drag onto zav.exe from the Linux side: an X server, a window manager,
  # xdotool and Xlib for the test's drop source.
  packages+=(xvfb openbox xdotool x11-utils libx11-dev)
fi
if [[ " $* " == *" --cross "* ]]; then
  packages+=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static)
fi
# tools/screenshots_windows.sh: an X server, a window manager, xdotool,
# ImageMagick, Japanese fonts and locale.
if [[ " $* " == *" --screenshots "* ]]; then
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
