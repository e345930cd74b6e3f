#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: install-deps.sh [--windows|--browser]   (--windows adds the cross compiler and Wine, --browser the
# browser the viewer page's test drives)
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
          time ngspice libngspice0-dev locales librsvg2-bin libpng-dev)
# Node.js with npm installs the viewer page's charting library; a Node.js from elsewhere that brings its own
# npm conflicts with Debian's npm package, so that is only added when no npm runs.
if ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi
if [[ "${1:-}" == "--windows" ]]; then
    packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
elif [[ "${1:-}" == "--browser" ]]; then
    packages+=(chromium)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A decimal-comma locale lets the tests prove that numbers ignore the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8"
fi
