#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmark's build (preset bench, build-bench/), then one run. Arguments go to
# zrnomat-bench (--reps N). With --import first, the import's benchmark runs
# instead (zrnomat-importbench: --reps N, --set jpeg|heic, --program PATH);
# give it four cores with `taskset -c 0-3 scripts/bench.sh --import`.
# Installs nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"  # cmake --preset reads CMakePresets.json from here
build="$root/build-bench"
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then
    jobs=8
fi
target=zrnomat-bench
if [ "${1:-}" = --import ]; then
    target=zrnomat-importbench
    shift
fi
mkdir -p "$build"
cmake --preset bench > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build --preset bench --target "$target" -j "$jobs"
exec "$build/bench/$target" "$@"
