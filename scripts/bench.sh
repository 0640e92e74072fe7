#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmark's build (preset bench, build-bench/), then one run. Arguments go to
# zrnomat-bench (--reps N). Installs nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"  # cmake --preset reads CMakePresets.json from here
build="$root/build-bench"
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then
    jobs=8
fi
mkdir -p "$build"
cmake --preset bench > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build --preset bench -j "$jobs"
exec "$build/bench/zrnomat-bench" "$@"
