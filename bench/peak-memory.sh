#!/usr/bin/env bash
# Peak memory of lumora-host for a run of 3 million points (four waves of 750,000), against the binary size
# of those points (x and y as 64-bit floats, 16 bytes a point): the target is at most 3 times.
# Usage: bench/peak-memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
export TMPDIR=$work/tmp
unset XDG_RUNTIME_DIR
mkdir -p "$TMPDIR"
finish() {
    local pidfile=$TMPDIR/corvane-$(id -u)/corvane-standin.pid
    if [[ -f $pidfile ]]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap finish EXIT
cat >"$work/big.cir" <<'DECK'
* 3 million points: time, in, out and the source's current over 750,000 steps
V1 in 0 PULSE(0 1 0 10u 10u 200u 500u)
R1 in out 1k
C1 out 0 10n
.TRAN 1n 749.999u 0 1n
*PLOT TRAN 0 0 A=in A=out
.END
DECK
/usr/bin/time -f "%e %M" -o "$work/time.txt" "$build/bin/lumora-host" simulate "$work/big.cir" >"$work/host.log"
read -r seconds peak_kb <"$work/time.txt"
points=$(( $(grep -o '\],\[' "$work/big.sdf" | wc -l) + $(grep -o '"points": \[\[' "$work/big.sdf" | wc -l) ))
bytes=$(stat -c %s "$work/big.sdf")
awk -v s="$seconds" -v kb="$peak_kb" -v p="$points" -v b="$bytes" 'BEGIN {
    printf "points %d, whole run %.1f s, peak resident %.0f MB, points as binary %.0f MB, ratio %.2f, document %.1f bytes a point\n",
        p, s, kb / 1024, p * 16 / 1048576, kb * 1024 / (p * 16), b / p }'
