#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Refreshes docs/screenshots/{yellow,black}.png: each edition on the demo set,
# under Xvfb with a window manager, at its first question.
# Needs xvfb, openbox, xdotool, imagemagick (installed when missing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
out="$root/docs/screenshots"

"$root/scripts/deps.sh" build
missing=()
for package in xvfb xauth openbox xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zrnomat-yellow zrnomat-black demo_photos
mkdir -p "$out"

shoot() {
    local edition=$1 wait=$2
    xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
        set -e
        openbox >/dev/null 2>&1 &
        sleep 1
        cd "$1/demo"
        "$1/editions/$2/zrnomat-$2" >/dev/null 2>&1 &
        program=$!
        sleep 2
        xdotool key Return        # "OK" with "Začátečník" chosen
        sleep "$3"
        window=$(xdotool search --name "^Zrnomat$" | tail -n 1)
        /usr/bin/import -window "$window" -frame "$4"
        kill $program
    ' _ "$build" "$edition" "$wait" "$out/$edition.png"
    echo "wrote $out/$edition.png"
}

# The yellow edition's cover lifts five seconds after start-up.
shoot yellow 6
shoot black 2
