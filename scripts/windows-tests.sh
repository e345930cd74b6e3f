#!/usr/bin/env bash
# Cross-builds the plug-in for Windows with MinGW-w64 and runs its tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-win
"$root/scripts/install-deps.sh" --windows
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCORVANE_BENCH=OFF >/dev/null
ninja -C "$build" -j"$(nproc)"
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Start Wine's services once up front: otherwise ctest waits on them holding its pipes.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd /c exit
ctest --test-dir "$build" --output-on-failure --timeout 300
