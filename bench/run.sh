#!/usr/bin/env bash
# Builds the viewer, its floor and the search benchmark in release mode and
# prints the benchmark tables. Usage: bench/run.sh [build folder] [driver options]
# (default folder: build-bench beside the sources; see bench/driver.py --help).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-bench}
shift $(( $# > 0 ? 1 : 0 ))

# What only the benchmark needs, beyond tools/install-deps.sh: the X server and
# window manager every program runs under, the peers, and the Qt Help generator
# that makes Qt Assistant's copy of the atlas; ImageJ, beside which a 16-bit TIFF is opened and a ductile
# iron's particles are analysed.
packages=(xvfb openbox imagemagick assistant-qt6 qt6-documentation-tools zeal imagej)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVROLAN_BENCH=ON \
    -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build_dir" -j2 tevrolan sample_atlas atlas_pictures skins tevrolan-floor tevrolan-searchbench >/dev/null
exec python3 -B "$source_dir/bench/driver.py" --build "$build_dir" "$@"
