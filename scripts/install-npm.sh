#!/usr/bin/env bash
# Installs the npm packages of package-lock.json into node_modules/ (the charting library the viewer page
# inlines, the browser driver of its test), only when they are missing or the lock file changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v npm >/dev/null; then
    echo "npm is missing: run scripts/install-deps.sh" >&2
    exit 1
fi
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
