#!/usr/bin/env bash
# Builds everything and runs every test; arguments go to CMake. Skipped tests are listed at the end with
# their reason (the corpus tests skip without the corpus folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" --browser
"$root/scripts/build.sh" "$@"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
# GoogleTest writes "file:line: Skipped" and then the reason.
log=$build/Testing/Temporary/LastTest.log
if [[ -f $log ]] && grep -q ': Skipped$' "$log"; then
    echo "Skipped tests and why:"
    awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 } /: Skipped$/ { getline reason; print "  " test ": " reason }' "$log" |
        sort | uniq
fi
exit $status
