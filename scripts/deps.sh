#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages Zrnomat needs that are not there yet.
# usage: scripts/deps.sh [build|test]   (test also brings the tools the tests call)
set -euo pipefail

build=(cmake g++ make pkgconf qt6-base-dev qt6-base-dev-tools qt6-svg-dev libjpeg62-turbo-dev libxcb1-dev libheif-dev libwebp-dev fonts-liberation2 fonts-dejavu-core)
test=(desktop-file-utils appstream lintian clang libclang-rt-14-dev dpkg-dev file xvfb openbox python3-xlib)

wanted=("${build[@]}")
if [ "${1:-build}" = test ]; then
    wanted+=("${test[@]}")
fi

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
