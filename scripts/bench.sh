#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmark's build (preset bench, build-bench/), then one run. Arguments go to
# zrnomat-bench (--reps N). With --import first, the import's benchmark runs
# instead (zrnomat-importbench: --reps N, --set jpeg|heic, --program PATH);
# give it four cores with `taskset -c 0-3 scripts/bench.sh --import`.
# With --page [FILE] both run, the quiz's on two cores and the import's on
# four (ZRNOMAT_BENCH_CORES, ZRNOMAT_IMPORT_BENCH_CORES), and their tables
# become FILE (default docs/performance.md), the one place that keeps
# measured figures. Installs nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"  # cmake --preset reads CMakePresets.json from here
build="$root/build-bench"
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then
    jobs=8
fi
target=zrnomat-bench
page=
case "${1:-}" in
    --import)
        target=zrnomat-importbench
        shift
        ;;
    --page)
        page=${2:-docs/performance.md}
        target="zrnomat-bench zrnomat-importbench"
        ;;
esac
mkdir -p "$build"
cmake --preset bench > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# shellcheck disable=SC2086  # two targets for --page
cmake --build --preset bench --target $target -j "$jobs"
if [ -z "$page" ]; then
    exec "$build/bench/$target" "$@"
fi

pinned() {
    local cores=$1
    shift
    if command -v taskset >/dev/null && taskset -c "$cores" true 2>/dev/null; then
        taskset -c "$cores" "$@"
    else
        "$@"
    fi
}
quiz_cores=${ZRNOMAT_BENCH_CORES:-0-1}
import_cores=${ZRNOMAT_IMPORT_BENCH_CORES:-0-3}
quiz=$(mktemp) import=$(mktemp)
trap 'rm -f "$quiz" "$import"' EXIT
echo "== the quiz's benchmark on cores $quiz_cores" >&2
pinned "$quiz_cores" "$build/bench/zrnomat-bench" | tee "$quiz" >&2
echo "== the import's benchmark on cores $import_cores" >&2
pinned "$import_cores" "$build/bench/zrnomat-importbench" | tee "$import" >&2
# The page names this checkout's folders relative to it, and no temporary one.
shown() {
    sed -e "s|$root/||g" -e "s|${TMPDIR:-/tmp}/zrnomat-[^ ]*|a temporary folder|g" "$1"
}
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
release=$( (. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-}") || true)
{
    echo "# Performance"
    echo
    echo "What the benchmarks measured, as \`scripts/bench.sh --page\` wrote it; the README says what"
    echo "each table means. Written on $(date -u +%Y-%m-%d) at commit $(git rev-parse --short HEAD),"
    echo "${release:-an unknown system}, ${cpu:-an unknown processor} ($(nproc) processors): the quiz's"
    echo "benchmark on cores $quiz_cores, the import's on $import_cores. The ratios move by a tenth or more"
    echo "between runs on a busy machine: compare runs, not single figures. Run it again rather than"
    echo "edit this page."
    echo
    echo "## The quiz: loader, preload, the program itself"
    echo
    echo '```text'
    shown "$quiz"
    echo '```'
    echo
    echo "## The import"
    echo
    echo '```text'
    shown "$import"
    echo '```'
} >"$page"
echo "wrote $page" >&2
