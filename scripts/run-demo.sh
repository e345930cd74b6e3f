#!/usr/bin/env bash
# Builds the plug-in and its tools, then converts the bundled example decks for both simulator modes.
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
