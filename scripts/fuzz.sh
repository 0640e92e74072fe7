#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the photo stack with libFuzzer (ASan and UBSan) for about the given
# number of seconds in all (default 60), shared among the targets: the decoder
# from memory, the file path the program loads through, the preloader, and
# the import's readers (JPEG, PNG, WebP, HEIF) with its JPEG writer.
# Prints one line per target; the full logs stay in build-fuzz/logs/. Exits
# non-zero when a target finds a crash, a sanitizer report or a broken
# invariant, after printing the end of its log; the input that did it is left
# in build-fuzz/fuzz-artifacts/. Needs clang and libclang-rt (Debian clang-14).
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
jobs="${ZRNOMAT_FUZZ_BUILD_JOBS:-8}"
logs="$build/logs"
artifacts="$build/fuzz-artifacts"
mkdir -p "$logs" "$artifacts"

# target, the longest input it is given and its seeds (in fuzz/). The file
# and preload targets take inputs several times the loader's 64 KiB read chunk.
targets=(
    "fuzz_jpegloader 262144 corpus"
    "fuzz_loadfile 1048576 corpus"
    "fuzz_preload 1048576 corpus"
    "fuzz_import 262144 corpus-import"
)
names=()
for entry in "${targets[@]}"; do
    names+=("${entry%% *}")
done

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if [[ -f "$build/CMakeCache.txt" ]]; then
    generator=()  # an existing build keeps its generator
fi
echo "fuzz.sh: building ${names[*]} (log: $logs/build.log)"
cd "$root"  # cmake --preset reads CMakePresets.json from here
if ! { cmake --preset fuzz "${generator[@]}" \
        && cmake --build --preset fuzz --target "${names[@]}" -j "$jobs"; } >"$logs/build.log" 2>&1; then
    tail -n 40 "$logs/build.log" >&2
    echo "fuzz.sh: the build failed; see $logs/build.log" >&2
    exit 1
fi

# libFuzzer's closing lines, in one line: runs, coverage, corpus, time, memory.
summary() {
    local log=$1 done_line runs secs rss
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    local cov ft corp
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$done_line")
    echo "${runs:-?} runs in ${secs:-?} s, coverage ${cov:-?} edges (${ft:-?} features), corpus ${corp:-?}, peak ${rss:-?} MB"
}

share=$((seconds / ${#targets[@]}))
if [[ $share -lt 1 ]]; then
    share=1
fi
status=0
for entry in "${targets[@]}"; do
    read -r name max_len seed_dir <<<"$entry"
    seeds="$root/fuzz/$seed_dir"
    corpus="$build/corpus/$name"
    log="$logs/$name.log"
    mkdir -p "$corpus"
    # The seeds in the repository come last, so that new finds go into the
    # build folder's corpus, which persists between runs. No stdin: the run
    # must work unattended in CI.
    result=0
    "$build/fuzz/$name" \
        -max_total_time="$share" \
        -max_len="$max_len" \
        -rss_limit_mb=4096 \
        -timeout=25 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" \
        "$corpus" "$seeds" </dev/null >"$log" 2>&1 || result=$?
    if [[ $result -ne 0 ]]; then
        tail -n 40 "$log" >&2
        echo "fuzz.sh: $name failed (exit $result); full log $log, the input in $artifacts" >&2
        status=$result
        continue
    fi
    echo "fuzz.sh: $name: $(summary "$log"), no crash"
done
exit "$status"
