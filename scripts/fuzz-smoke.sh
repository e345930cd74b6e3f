#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each from its kept corpus (fuzz/corpus/<target>) with its
# dictionary (fuzz/<target>.dict, the deck grammar fuzz/deck.dict for the others).
# FUZZ_SECONDS is the time per target; without it the targets share one minute. The longer run:
#     FUZZ_SECONDS=600 scripts/fuzz-smoke.sh
# New inputs go to a scratch folder, never into the kept corpus; a crash leaves its reproducer under
# build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF "${launcher[@]}" >/dev/null
targets=$(cd "$root/fuzz" && ls Fuzz*.cpp | sed 's/\.cpp$//')
ninja -C "$build" -j"$(nproc)" $targets
count=$(wc -w <<<"$targets")
seconds=${FUZZ_SECONDS:-$(((60 + count - 1) / count))}
# A smaller quarantine keeps the memory the sanitizer hands out again warm: about a third more executions.
# Five frames of allocation stack instead of thirty make every allocation cheaper; a reproducer run alone
# shows the full stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=5}
artifacts=$build/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in $targets; do
    dict=$root/fuzz/$t.dict
    [[ -f $dict ]] || dict=$root/fuzz/deck.dict
    work=$scratch/$t
    mkdir "$work"
    echo "fuzzing $t for ${seconds}s"
    "$build/bin/$t" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 -dict="$dict" \
        -artifact_prefix="$artifacts/$t-" "$work" "$root/fuzz/corpus/$t" 2>"$work.log" ||
        { tail -50 "$work.log"; exit 1; }
    # "#<runs> DONE cov: <edges> ft: ... exec/s: <rate> ..." is libFuzzer's closing line.
    start=$(grep -m1 -o 'INITED cov: [0-9]*' "$work.log" | grep -o '[0-9]*$' || true)
    grep -o 'DONE .*' "$work.log" | sed "s/^DONE  */    /; s/ ft:.*exec/, start cov: ${start:-?}, exec/" || true
done
echo "fuzz smoke passed"
