#!/usr/bin/env bash
# Times the whole corvane-convert program, for both engines, against `sed -E 's/ +/ /g'` on the same generated
# deck (1M cards unless CARDS is set), side by side in one run: the median of RUNS runs (5 unless set) of wall
# time, CPU time and peak resident memory (/usr/bin/time; the programs take turns in every run), the memory against the file's size, the wall and
# CPU times against sed's, and the time of the deck against one of a tenth of its cards. ConvertDeck alone
# (time-convert-deck: the 16-bit interface the host calls, which the program does not use) is shown for the
# Corvane engine. Other programs running on the machine change wall
# times: the load average is printed with the figures. Needs /usr/bin/time (Debian package "time").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cards=${CARDS:-1000000}
runs=${RUNS:-5}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" corvane-convert make-bench-deck time-convert-deck >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
deck=$scratch/deck.cir
small=$scratch/small.cir
"$build/bin/make-bench-deck" "$cards" >"$deck"
"$build/bin/make-bench-deck" $((cards / 10)) >"$small"
bytes=$(stat -c %s "$deck")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The programs take turns, run after run, so that a change in the machine's load between runs falls on all
# of them alike. Each run adds "wall_s cpu_s peak_kb" (CPU: user + system) to the file of its name.
timeRun() { # name command...
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr" || true
    tail -n 1 "$scratch/time" | awk '{ print $1, $2 + $3, $4 }' >>"$scratch/runs.$name"
}
for ((run = 0; run < runs; ++run)); do
    timeRun sed sed -E 's/ +/ /g' "$deck"
    for engine in corvane quellin; do
        timeRun "$engine" "$build/bin/corvane-convert" deck --engine "$engine" --lf "$deck"
        timeRun "$engine-small" "$build/bin/corvane-convert" deck --engine "$engine" --lf "$small"
    done
done
# The medians of a name's runs: wall seconds, CPU seconds, peak resident KB.
medians() {
    local file=$scratch/runs.$1
    echo "$(cut -d' ' -f1 "$file" | median) $(cut -d' ' -f2 "$file" | median) $(cut -d' ' -f3 "$file" | median)"
}

read -r sedWall sedCpu sedPeak < <(medians sed)
callWalls=$(for ((run = 0; run < runs; ++run)); do "$build/bin/time-convert-deck" "$deck"; done)
callWall=$(cut -d' ' -f1 <<<"$callWalls" | median)

echo "deck: $cards cards, $bytes bytes; medians of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %8s %8s %9s %10s %9s %8s %10s\n' what wall_s cpu_s peak_MB peak/file wall/sed cpu/sed 10x_cards
row() { # name wall cpu peak_kb [wall of the deck with a tenth of the cards]
    awk -v n="$1" -v w="$2" -v c="$3" -v p="$4" -v t="${5:-}" -v b="$bytes" -v s="$sedWall" -v sc="$sedCpu" \
        'BEGIN { printf "%-26s %8.2f %8s %9.1f %10.2f %9.2f %8.2f %10s\n", n, w, c, p * 1024 / 1e6, p * 1024 / b,
                 w / s, c / sc, (t == "" ? "-" : sprintf("%.1f", w / t)) }'
}
row "sed -E 's/ +/ /g'" "$sedWall" "$sedCpu" "$sedPeak"
printf '%-26s %8.2f %8s %9s %10s %9.2f %8s %10s\n' "ConvertDeck alone (corvane)" "$callWall" - - - \
    "$(awk -v w="$callWall" -v s="$sedWall" 'BEGIN { print w / s }')" - -
for engine in corvane quellin; do
    read -r wall cpu peak < <(medians "$engine")
    read -r smallWall _ _ < <(medians "$engine-small")
    row "corvane-convert $engine" "$wall" "$cpu" "$peak" "$smallWall"
done
echo "peak: the whole process's peak resident set; 10x_cards: wall time against the deck of $((cards / 10)) cards."
echo "targets: time at most 0.5 (corvane) and 1.0 (quellin) times sed's, peak at most 3 times the file," \
    "10x_cards at most 11. On a shared machine pin the run: taskset -c 0 $0"
