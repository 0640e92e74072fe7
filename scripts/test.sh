#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything warning-free and runs the tests;
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded suites under ThreadSanitizer, and a short fuzz run. The
# builds are CMakePresets.json's `test`, `sanitize` and `tsan` (build-test/,
# build-sanitize/, build-tsan/); the first stage also checks the formatting
# and runs clang-tidy on the files the last change touched (scripts/tidy.sh).
# Every stage runs even when an
# earlier one failed; the last line sums up the tests of all of them.
# usage: scripts/test.sh [--quick]   (--quick: the plain build only)
# environment: ZRNOMAT_TEST_JOBS (parallel jobs; default: the processors),
#              ZRNOMAT_FUZZ_SECONDS (default 60)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"  # cmake --preset reads CMakePresets.json from here
jobs=${ZRNOMAT_TEST_JOBS:-$(nproc)}
quick=false
stages=4
if [ "${1:-}" = --quick ]; then
    quick=true
    stages=1
fi

"$root/scripts/deps.sh" test

# A build folder made here the first time uses Ninja when there is one; an
# existing folder keeps its generator.
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
    export CMAKE_GENERATOR=Ninja
fi

stage=0
stage_start=0
begin_stage() {
    stage=$((stage + 1))
    stage_start=$SECONDS
    echo
    echo "== [$stage/$stages] $1"
}
end_stage() {
    echo "== [$stage/$stages] $1 ($((SECONDS - stage_start)) s)"
}

passed=0
failed=0
broken=()  # what failed besides single tests: a build, ctest itself, the fuzzer
build_and_test() {
    local preset=$1 dir=$2
    if ! cmake --preset "$preset" || ! cmake --build --preset "$preset" --parallel "$jobs"; then
        broken+=("the $preset build")
        end_stage "the build failed"
        return
    fi
    local log="$dir/ctest.log" status=0
    ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$log" || status=$?
    local total bad
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    passed=$((passed + ${total:-0} - ${bad:-0}))
    failed=$((failed + ${bad:-0}))
    if [ "$status" -ne 0 ] && [ "${bad:-0}" -eq 0 ]; then
        broken+=("ctest of the $preset build (exit $status)")
    fi
    end_stage "${total:-0} tests, ${bad:-0} failed"
}

# Formatting and clang-tidy are part of the test, with the major version of
# the clang tools that .clang-format and .clang-tidy are tuned for: another
# one lays out a few constructs its own way and knows other checks, so there
# the style is left to a machine that has that version.
check_style() {
    local want format_major tidy_major
    want=$(sed -n 's/^# Tuned .* for clang-format \([0-9]*\)\..*/\1/p' .clang-format)
    format_major=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
    tidy_major=$(clang-tidy --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
    if [ "$format_major" != "$want" ] || [ "$tidy_major" != "$want" ]; then
        echo "style: not checked here: clang-format ${format_major:-missing}, clang-tidy ${tidy_major:-missing}; the configuration is for $want"
        return
    fi
    # A tree without git (an unpacked archive, a chroot given a copy) has
    # its sources found by name, and no last change for clang-tidy to look at.
    local have_git=true
    git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || have_git=false
    sources() {
        if $have_git; then
            git ls-files -z '*.cpp' '*.h'
        else
            find bench core editions fuzz photos system tests tools windows \( -name '*.cpp' -o -name '*.h' \) -print0
        fi
    }
    local unformatted
    unformatted=$(sources | xargs -0 -n 16 -P "$jobs" sh -c \
        'for file; do clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || echo "$file"; done' sh)
    if [ -z "$unformatted" ]; then
        echo "style: clang-format finds nothing to change"
    else
        printf 'style: not as clang-format lays it out: %s\n' $unformatted
        broken+=("the formatting (clang-format -i on the files named mends it)")
    fi
    if ! $have_git; then
        echo "style: clang-tidy not run: no git history to tell the last change"
    elif ! "$root/scripts/tidy.sh"; then
        broken+=("clang-tidy")
    fi
}

begin_stage "Build and tests"
build_and_test test "$root/build-test"
check_style

if ! $quick; then
    begin_stage "Tests under ASan and UBSan"
    build_and_test sanitize "$root/build-sanitize"

    begin_stage "Threaded tests under ThreadSanitizer"
    build_and_test tsan "$root/build-tsan"

    seconds=${ZRNOMAT_FUZZ_SECONDS:-60}
    begin_stage "Fuzzing for $seconds s (scripts/fuzz.sh)"
    if "$root/scripts/fuzz.sh" "$seconds"; then
        end_stage "no crash"
    else
        broken+=("the fuzz run")
        end_stage "the fuzzer failed"
    fi
fi

for what in "${broken[@]}"; do
    echo "failed: $what" >&2
done
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#broken[@]} -eq 0 ]
