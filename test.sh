#!/usr/bin/env bash
# Set up what is missing, build everything and run every test under CTest.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/deps.sh
kv_install_deps
kv_configure build Release
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build && ctest --output-on-failure -j"$(nproc)" "$@"
