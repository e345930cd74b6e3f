#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a short while from the bundled decks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF >/dev/null
targets=$(cd "$root/fuzz" && ls Fuzz*.cpp | sed 's/\.cpp$//')
ninja -C "$build" -j"$(nproc)" $targets
seeds=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$seeds" "$scratch"' EXIT
find "$root/tests/data" "$root/examples" -type f -size -64k -exec cp {} "$seeds/" \; 2>/dev/null || true
for t in $targets; do
    work=$(mktemp -d "$scratch/$t.XXXX")
    echo "fuzzing $t for ${seconds}s"
    "$build/bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=0 "$work" "$seeds" 2>"$work.log" || { tail -50 "$work.log"; exit 1; }
done
echo "fuzz smoke passed"
