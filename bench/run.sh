#!/usr/bin/env bash
# Builds every benchmark in Release and runs them one after another; each prints ours against its
# peer and the ratio. Usage: bench/run.sh [name-filter]   (e.g. bench/run.sh composite)
# bench_thumbnails makes its 1 GB folder of photos once under /tmp and reuses it.
# The build folder is build-bench unless KV_BENCH_BUILD names another.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/deps.sh
kv_install_deps || echo "warning: some packages could not be installed; going on with what is there"
build=${KV_BENCH_BUILD:-build-bench}
kv_configure "$build" Release
filter=${1:-}
targets=()
for src in bench/bench_*.cpp; do
    name=$(basename "$src" .cpp)
    [[ -z "$filter" || "$name" == *"$filter"* ]] && targets+=("$name")
done
[ ${#targets[@]} -eq 0 ] && { echo "no benchmark matches '$filter'"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
status=0
for name in "${targets[@]}"; do
    echo "== $name"
    "$build/$name" || { echo "$name failed"; status=1; }
    echo
done
exit $status
