#!/usr/bin/env bash
# The viewer page of a two-analysis deck in headless Chromium: lumora-host simulates the deck on a stand-in
# simulator of this test's own, then viewer-test.cjs drives the page.
# Usage: viewer-test.sh LUMORA_HOST SOURCE_DIR ARTIFACTS_DIR
set -euo pipefail
host=$1 root=$2 artifacts=$3
if [[ ! -x /usr/bin/chromium ]]; then
    echo "Chromium is missing (Debian chromium): scripts/install-deps.sh --browser" >&2
    exit 1
fi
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
cp "$root/examples/rc-filter-ac.cir" "$work/"
"$host" simulate "$work/rc-filter-ac.cir" >"$work/host.log" 2>&1 || { cat "$work/host.log"; exit 1; }
mkdir -p "$artifacts"
node "$(dirname "$0")/viewer-test.cjs" "$root" "$work/rc-filter-ac.corvane.html" "$artifacts/rc-filter-ac-viewer.png" \
    "$work/chromium-profile"
