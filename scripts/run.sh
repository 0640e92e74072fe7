#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Zrnomat and starts one edition on the demonstration photographs.
# usage: scripts/run.sh [yellow|black]
set -euo pipefail

edition=${1:-yellow}
case "$edition" in
    yellow|black) ;;
    *) echo "usage: $0 [yellow|black]" >&2; exit 2 ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "$0: Zrnomat needs an X11 or Wayland desktop session, and neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"  # CMakePresets.json's `release`

"$root/scripts/deps.sh" build
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)"

# The programs find their photographs in obr/ under the working directory.
cd "$build/demo"
exec "$build/editions/$edition/zrnomat-$edition"
