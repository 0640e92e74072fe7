#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Zrnomat needs that are not there yet, by the
# names the running release (Debian 12 or 13, from /etc/os-release) uses.
# usage: scripts/deps.sh [build|test|windows]   (test also brings the tools the
# tests call; windows is what scripts/windows.sh needs)
set -euo pipefail

# ZRNOMAT_NO_DEPS=1: everything is installed by hand (another system).
[ -n "${ZRNOMAT_NO_DEPS:-}" ] && exit 0

# Names that exist in every supported release.
build=(cmake g++ make pkgconf qt6-base-dev qt6-base-dev-tools qt6-svg-dev libjpeg62-turbo-dev libxcb1-dev libheif-dev libde265-dev libwebp-dev fonts-liberation2 fonts-dejavu-core)
test=(desktop-file-utils appstream lintian clang clang-format clang-tidy libclang-rt-dev dpkg-dev file xvfb openbox python3-xlib weston qt6-wayland dbus at-spi2-core python3-pyatspi)
# The Windows cross build (scripts/windows.sh): the compiler, Wine, the
# installer's maker, what the Debian sources it builds need, and the games'
# Czech keyboard (setxkbmap and its layouts).
windows=(g++-mingw-w64-x86-64-posix wine64 nsis zip dpkg-dev cmake ninja-build nasm pkgconf qt6-base-dev qt6-base-dev-tools fonts-liberation2 python3 unzip xvfb openbox python3-xlib x11-xkb-utils xkb-data)

# Per release. Debian 13's libheif has its codecs as plugin packages (12 has
# them built in): libheif1 depends on the HEIC decoder but only recommends the
# HEVC encoder, which the import's tests need.
build_bookworm=()
test_bookworm=()
build_trixie=()
test_trixie=(libheif-plugin-x265)

release=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true)
case "$release" in
    bookworm) build+=("${build_bookworm[@]}"); test+=("${test_bookworm[@]}") ;;
    trixie) build+=("${build_trixie[@]}"); test+=("${test_trixie[@]}") ;;
    *)
        echo "$0: this is not Debian 12 (bookworm) or 13 (trixie) but '${release:-unknown}'." >&2
        echo "Install by hand what your system calls these (Debian 13 names):" >&2
        echo "  to build: ${build[*]} ${build_trixie[*]}" >&2
        echo "  to test, besides: ${test[*]} ${test_trixie[*]}" >&2
        echo "then run again with ZRNOMAT_NO_DEPS=1 in the environment." >&2
        exit 1
        ;;
esac

wanted=("${build[@]}")
case "${1:-build}" in
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;  # the host build draws the pictures
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
