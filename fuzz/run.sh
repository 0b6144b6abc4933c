#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time,
# starting from its seed corpus in fuzz/corpus/<target>. New inputs go to a
# scratch folder, so the seeds in the repository stay as they are; a failing
# input is kept as <build>/<target>-crash-* and fails the run.
#   TEVROLAN_FUZZ_SECONDS  time per target (default 60)
#   TEVROLAN_FUZZ_BUILD    build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TEVROLAN_FUZZ_SECONDS:-60}
build=${TEVROLAN_FUZZ_BUILD:-build-fuzz}
jobs=${TEVROLAN_FUZZ_JOBS:-2}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# Fonts are looked up as pages name them, and the system font library keeps
# what it found for the life of the process: not ours, and not a leak per input.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
status=0
# One run of a target: its name, the name of its log, its seconds, and the options of its own.
fuzz() {
    local target=$1 log=$2 time=$3
    shift 3
    local scratch dict=()
    scratch=$(mktemp -d)
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    # The light engine's seeds are also the legacy pages the engines are compared on.
    local seeds=("fuzz/corpus/$target")
    [ "$target" = light_page ] && seeds+=(tools/pagecompare/legacy)
    echo "== fuzz_$target ($log) for ${time}s"
    if ! "$build/fuzz_$target" "${dict[@]}" "$@" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/$log-" "$scratch" "${seeds[@]}" 2>"$build/$log.log"; then
        status=1
        tail -n 60 "$build/$log.log"
    fi
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$log.log" || true
    rm -rf "$scratch"
}
for target in skin_options skin_archive document_location search_folding tiff_readers; do
    fuzz "$target" "$target" "$seconds"
done
# Pages up to 100 KiB: enough for 30 000 unclosed tags, the depth that once
# took the light engine past its stack. A third of the page's time runs on a
# stack of 1 MiB, an eighth of the usual, so that a recursion the page's depth
# drives shows as a crash, not only where the stack happens to end.
fuzz light_page light_page $((seconds - seconds / 3)) -max_len=102400
(
    ulimit -s 1024
    fuzz light_page light_page-small-stack $((seconds / 3)) -max_len=102400
    exit $status
) || status=1
exit $status
