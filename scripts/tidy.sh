#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the committed .clang-tidy on the C++ files a change
# touches (a changed header brings the source file beside it), against the
# compile commands of the `test` build. The change is what lies between BASE
# and the work tree; BASE defaults to where this branch left its upstream,
# or else to the commit before HEAD.
# usage: scripts/tidy.sh [BASE]        environment: ZRNOMAT_TEST_JOBS
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${ZRNOMAT_TEST_JOBS:-$(nproc)}
database=build-test/compile_commands.json
if [ ! -f "$database" ]; then
    echo "$0: no $database; build the test preset first" >&2
    exit 2
fi

base=${1:-}
if [ -z "$base" ]; then
    base=$(git merge-base HEAD '@{upstream}' 2>/dev/null || true)
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
        base=$(git rev-parse --verify -q HEAD~1 || git hash-object -t tree /dev/null)
    fi
fi

files=()
while IFS= read -r path; do
    case "$path" in
        fuzz/*) continue ;;  # built by clang with libFuzzer, not in this database
        *.h) path=${path%.h}.cpp ;;
        *.cpp) ;;
        *) continue ;;
    esac
    if [ -f "$path" ] && grep -q "\"file\": \"[^\"]*/$path\"" "$database"; then
        files+=("$path")
    fi
done < <(git diff --name-only "$base" -- '*.cpp' '*.h' | sort -u)

if [ ${#files[@]} -eq 0 ]; then
    echo "clang-tidy: no C++ file changed since ${base:0:12}"
    exit 0
fi
echo "clang-tidy on ${#files[@]} file(s) changed since ${base:0:12}"
printf '%s\n' "${files[@]}" | sort -u | xargs -P "$jobs" -n 2 clang-tidy -p build-test --quiet
