#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with extra CMake arguments passed through. CMake's output
# is shown only when configuring fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-npm.sh"
if ! log=$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" 2>&1); then
    echo "$log" >&2
    echo "build.sh: configuring failed" >&2
    exit 1
fi
ninja -C "$build" -j"$(nproc)"
