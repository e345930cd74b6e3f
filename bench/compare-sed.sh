#!/usr/bin/env bash
# Times the Corvane conversion against `sed -E 's/ +/ /g'` on the same generated deck (1M cards unless CARDS is
# set), side by side in one run: sed, ConvertDeck alone (time-convert-deck), and the whole corvane-convert
# program, each the best of RUNS runs (3 unless set), with peak memory against the file and the 16-bit deck.
# Needs /usr/bin/time (Debian package "time").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cards=${CARDS:-1000000}
runs=${RUNS:-3}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF >/dev/null
ninja -C "$build" corvane-convert make-bench-deck time-convert-deck >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
deck=$scratch/deck.cir
"$build/bin/make-bench-deck" "$cards" >"$deck"
bytes=$(stat -c %s "$deck")

# Best of the runs: wall seconds, CPU seconds (user + system), peak resident KB.
measure() {
    local best=""
    for ((run = 0; run < runs; ++run)); do
        /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >"$scratch/out"
        read -r wall user system peak <"$scratch/time"
        line=$(awk -v w="$wall" -v u="$user" -v s="$system" -v p="$peak" 'BEGIN { print w, u + s, p }')
        if [[ -z $best ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}

read -r sedWall sedCpu sedPeak < <(measure sed -E 's/ +/ /g' "$deck")
read -r toolWall toolCpu toolPeak < <(measure "$build/bin/corvane-convert" deck --engine corvane "$deck")
# ConvertDeck alone: its own clock and heap count; the best run's figures.
callBest=""
for ((run = 0; run < runs; ++run)); do
    line=$("$build/bin/time-convert-deck" "$deck")
    if [[ -z $callBest ]] || awk -v a="${line%% *}" -v b="${callBest%% *}" 'BEGIN { exit !(a < b) }'; then
        callBest=$line
    fi
done
read -r callWall callHeap wideBytes <<<"$callBest"

echo "deck: $cards cards, $bytes bytes in the file, $wideBytes bytes as 16-bit text; best of $runs runs"
printf '%-22s %8s %8s %10s %12s %12s %12s\n' what wall_s cpu_s peak_MB peak/file peak/16bit wall/sed
row() { # name wall cpu peak_bytes
    awk -v n="$1" -v w="$2" -v c="$3" -v p="$4" -v b="$bytes" -v x="$wideBytes" -v s="$sedWall" \
        'BEGIN { printf "%-22s %8.3f %8s %10.1f %12.2f %12.2f %12.2f\n", n, w, c, p / 1e6, p / b, p / x, (s > 0 ? w / s : 0) }'
}
row "sed (resident)" "$sedWall" "$sedCpu" $((sedPeak * 1024))
row "ConvertDeck (heap)" "$callWall" "-" "$callHeap"
row "ConvertDeck+input" "$callWall" "-" $((callHeap + wideBytes))
row "corvane-convert (res.)" "$toolWall" "$toolCpu" $((toolPeak * 1024))
echo "ConvertDeck (heap): what the call allocates on top of the 16-bit deck it is handed;"
echo "ConvertDeck+input: the same with that deck counted; the others: peak resident set of the process."
