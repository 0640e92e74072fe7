#!/usr/bin/env bash
# Installs what is missing, builds everything warning-free and runs the tests;
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the loader's fuzz target for a short while.
# usage: scripts/test.sh [--quick]   (--quick: the plain build only)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh" test

passed=0
failed=0
build_and_test() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
    cmake --build "$dir" --parallel "$jobs"
    local log="$dir/ctest.log" status=0
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" 2>&1 | tee "$log" || status=$?
    local total bad
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    passed=$((passed + ${total:-0} - ${bad:-0}))
    failed=$((failed + ${bad:-0}))
    return "$status"
}

echo "== Build and tests"
build_and_test "$root/build-test"

if [ "${1:-}" = --quick ]; then
    echo "tests: $passed passed, $failed failed"
    exit 0
fi

echo "== Tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test "$root/build-sanitize" -DZRNOMAT_SANITIZE=ON

echo "== Fuzzing the JPEG loader"
"$root/scripts/fuzz.sh" "${ZRNOMAT_FUZZ_SECONDS:-60}"

echo "tests: $passed passed, $failed failed"
