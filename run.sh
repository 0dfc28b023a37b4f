#!/usr/bin/env bash
# Set up what is missing, build a Release editor and start it with the given files.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/deps.sh
kv_install_deps
kv_configure build Release
cmake --build build -j"$(nproc)" --target kavelio kavelio-cli
exec ./build/kavelio "$@"
