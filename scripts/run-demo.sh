#!/usr/bin/env bash
# Builds the plug-in, its tools and the stand-ins, converts the bundled example decks for both simulator modes,
# then simulates two examples with lumora-host (and the buck converter again in Quellin mode) through the plug-in library on the stand-in simulator and says
# where their chart images are.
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

# The simulations run in a folder of their own; the stand-in simulator they start gets a private temporary
# directory and is ended afterwards.
demo=$build/demo
mkdir -p "$demo"
export TMPDIR
TMPDIR=$(mktemp -d)
unset XDG_RUNTIME_DIR # the simulator would keep its private directory there instead
stop_simulator() {
    local pidfile=$TMPDIR/corvane-$(id -u)/corvane-standin.pid
    if [[ -f $pidfile ]]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    rm -rf "$TMPDIR"
}
trap stop_simulator EXIT
for example in rc-lowpass buck-converter; do
    cp "$root/examples/$example.cir" "$demo/"
    echo "===== lumora-host simulate $demo/$example.cir"
    "$build/bin/lumora-host" simulate "$demo/$example.cir"
    echo
done
# The buck converter once more in Quellin mode: the switch and the diode as the simulator's primitives.
echo "===== lumora-host simulate $demo/buck-converter.cir --engine quellin"
"$build/bin/lumora-host" simulate "$demo/buck-converter.cir" --engine quellin
echo
echo "The Quellin chart of the buck converter: $demo/buck-converter.quellin.sdf.1.svg"
echo "The viewer pages ($demo/*.html) and chart images (one per analysis, $demo/*.sdf.N.svg) open in any web"
echo "browser; convert a chart image to PNG with"
echo "  rsvg-convert -o chart.png $demo/buck-converter.corvane.sdf.1.svg"
