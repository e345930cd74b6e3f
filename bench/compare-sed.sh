#!/usr/bin/env bash
# Times corvane-convert against `sed -E 's/ +/ /g'` on the same generated deck (1M cards unless CARDS is set),
# with the peak memory of each, side by side. Needs /usr/bin/time (Debian package "time").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cards=${CARDS:-1000000}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF >/dev/null
ninja -C "$build" corvane-convert make-bench-deck >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
deck=$scratch/deck.cir
"$build/bin/make-bench-deck" "$cards" >"$deck"
bytes=$(stat -c %s "$deck")

# Prints: wall seconds, CPU seconds (user + system), peak resident KB.
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >/dev/null
    read -r wall user system peak <"$scratch/time"
    awk -v w="$wall" -v u="$user" -v s="$system" -v p="$peak" 'BEGIN { print w, u + s, p }'
}

echo "deck: $cards cards, $bytes bytes"
printf '%-16s %10s %10s %12s %14s\n' program wall_s cpu_s peak_MB peak_per_byte
for program in sed convert; do
    if [[ $program == sed ]]; then
        read -r wall cpu peak < <(measure sed -E 's/ +/ /g' "$deck")
    else
        read -r wall cpu peak < <(measure "$build/bin/corvane-convert" deck --engine corvane "$deck")
    fi
    awk -v n="$program" -v w="$wall" -v c="$cpu" -v p="$peak" -v b="$bytes" \
        'BEGIN { printf "%-16s %10s %10s %12.1f %14.2f\n", n, w, c, p / 1024, p * 1024 / b }'
done
