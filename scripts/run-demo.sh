#!/usr/bin/env bash
# Builds the plug-in, its tools and the stand-ins, converts the bundled example decks for both simulator modes,
# then simulates one example with lumora-host on the stand-in simulator and says where its chart images are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
for deck in "$root"/examples/*.cir; do
    for engine in corvane quellin; do
        echo "===== $(basename "$deck") --engine $engine"
        status=0
        "$build/bin/corvane-convert" deck --engine "$engine" --lf "$deck" || status=$?
        echo
        if ((status == 2)); then echo "(engine $engine not available in this build)"; fi
    done
done

# The simulation runs in a folder of its own; the stand-in simulator it starts gets a private temporary
# directory and is ended afterwards.
demo=$build/demo
mkdir -p "$demo"
cp "$root/examples/rc-filter-ac.cir" "$demo/"
export TMPDIR
TMPDIR=$(mktemp -d)
stop_simulator() {
    local pidfile=$TMPDIR/corvane-$(id -u)/corvane-standin.pid
    if [[ -f $pidfile ]]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    rm -rf "$TMPDIR"
}
trap stop_simulator EXIT
echo "===== lumora-host simulate $demo/rc-filter-ac.cir"
"$build/bin/lumora-host" simulate "$demo/rc-filter-ac.cir"
echo
echo "The chart images above (one per analysis) open in any web browser; convert one to PNG with"
echo "  rsvg-convert -o chart.png $demo/rc-filter-ac.sdf.1.svg"
