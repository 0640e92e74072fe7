#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Release build of the benchmark in build-bench, then one run. Arguments go to
# zrnomat-bench (--reps N). Installs nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then
    jobs=8
fi
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target zrnomat-bench -j "$jobs"
exec "$build/bench/zrnomat-bench" "$@"
