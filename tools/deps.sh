#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building and testing ZAV needs,
# only those that are missing. Options, in any order: "--windows" adds the
# cross compiler, wine and NSIS for the Windows build, "--cross" the cross
# compilers and qemu-user for the aarch64 and s390x builds, "--screenshots"
# what tools/screenshots_windows.sh needs.
set -euo pipefail

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n libgl-dev libxcb1-dev libfontconfig-dev
  xvfb openbox x11-utils
  # The desktop's side in the window tests (tests/desktop): an XDND drop
  # source, a session manager, a session bus, pings, a slow file system;
  # keys through the X server's input (xdotool).
  libx11-dev libsm-dev dbus python3-xlib fuse3 libfuse3-dev pkgconf xdotool
  # dbus-launch, by which libdbus would start a session bus where there is none.
  dbus-x11
  fonts-noto-cjk desktop-file-utils shared-mime-info openssl time
  librsvg2-bin man-db lintian appstream xdg-utils zsh
  bindfs fuse3  # a file system that refuses modes, for tools/with_refused_modes.sh
  # What a screen reader sees of the Qt window: the accessibility bus and pyatspi.
  at-spi2-core python3-pyatspi dbus
  gettext locales  # msgfmt and xgettext for zav-cli's catalogues; the locales its tests speak in
  # The readers of the package's menu entries for Caja and Nautilus, which
  # its test asks (dist/tests/file_manager_test.py).
  caja-actions python3-nautilus python3-gi
  faketime  # the second build of tools/test_reproducible.sh, a year later
)
# zav-cli's tests run it under a Japanese and an English locale. Wine takes
# its ANSI code page from the Unix locale, which must exist too: the
# Windows suite runs under a Japanese one (code page 932) and an American
# one (1252).
locales=(ja_JP.UTF-8 en_US.UTF-8)
if [[ " $* " == *" --windows "* ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis locales)
  locales+=(ja_JP.UTF-8 en_US.UTF-8)
  # The drag onto zav.exe from the Linux side: an X server, a window manager,
  # xdotool and Xlib for the test's drop source.
  packages+=(xvfb openbox xdotool x11-utils libx11-dev)
  # Wine's own fonts (Marlett draws the close boxes), osslsigncode for the
  # signing test, and the Japanese locale under which the installer is looked at.
  packages+=(fonts-wine osslsigncode locales)
fi
if [[ " $* " == *" --cross "* ]]; then
  packages+=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static)
fi
# tools/screenshots_windows.sh: an X server, a window manager, xdotool,
# ImageMagick, Japanese fonts, wine's own fonts and the Japanese locale.
if [[ " $* " == *" --screenshots "* ]]; then
  packages+=(xvfb openbox xdotool imagemagick x11-utils fonts-ipafont-gothic fonts-wine locales)
  locales+=(ja_JP.UTF-8)
fi

# Generates the locales above that are missing (after the packages, which
# bring locale-gen).
make_locales() {
  local wanted=() name
  for name in "${locales[@]}"; do
    # locale -a writes ja_JP.utf8 for ja_JP.UTF-8.
    locale -a 2>/dev/null | grep -qix "${name%%.*}\.utf-\?8" || wanted+=("$name")
  done
  [[ ${#wanted[@]} -eq 0 ]] && return 0
  echo "Generating locales: ${wanted[*]}"
  for name in "${wanted[@]}"; do
    grep -qx "$name UTF-8" /etc/locale.gen 2>/dev/null ||
      echo "$name UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
make_locales
