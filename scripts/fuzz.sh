#!/usr/bin/env bash
# Fuzzes the JPEG loader with libFuzzer for the given number of seconds
# (default 60). Exits non-zero when the fuzzer finds a crash, a sanitizer
# report or a broken invariant; the input that did it is left in
# build-fuzz/fuzz-artifacts/. Needs clang and libclang-rt (Debian clang-14).
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
jobs="${ZRNOMAT_FUZZ_BUILD_JOBS:-8}"

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if [[ -f "$build/CMakeCache.txt" ]]; then
    generator=()  # an existing build keeps its generator
fi
cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DZRNOMAT_FUZZ=ON
cmake --build "$build" --target fuzz_jpegloader fuzz_seeds -j "$jobs"

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/fuzz/fuzz_seeds" "$seeds"

# The seeds directory comes last so that new finds go into the corpus, which
# persists between runs. No stdin: the run must work unattended in CI.
status=0
"$build/fuzz/fuzz_jpegloader" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -rss_limit_mb=4096 \
    -timeout=25 \
    -print_final_stats=1 \
    -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds" </dev/null || status=$?

if [[ $status -ne 0 ]]; then
    echo "fuzz.sh: the fuzzer failed (exit $status); see $artifacts" >&2
    exit "$status"
fi
echo "fuzz.sh: no crash in ${seconds} s"
