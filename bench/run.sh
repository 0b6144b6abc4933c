#!/usr/bin/env bash
# Builds the viewer, its floor and the search benchmark in release mode and
# prints the benchmark table. Usage: bench/run.sh [build folder] [driver options]
# (default folder: build-bench beside the sources; see bench/driver.py --help).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-bench}
shift $(( $# > 0 ? 1 : 0 ))

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVROLAN_BENCH=ON \
    -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build_dir" -j2 tevrolan sample_atlas atlas_pictures skins tevrolan-floor tevrolan-searchbench >/dev/null
exec python3 "$source_dir/bench/driver.py" --build "$build_dir" "$@"
