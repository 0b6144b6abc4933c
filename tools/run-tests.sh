#!/usr/bin/env bash
# Builds Тевролан and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# The sources are kept as clang-format-14 writes them; a change that is not fails here, first.
tools/check-format.sh
cmake -S . -B build -G Ninja
cmake --build build
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then every fuzz target for a bounded time. The browser engine's library is not
# built by us and cannot be instrumented: what it does on its own (sized deletes,
# objects without type information, memory kept to the end) is left out through
# the options and tests/sanitizers/*.supp. LeakSanitizer's own tracer now and
# then dies at exit while Qt's threads wind down ("Tracer caught signal 11";
# 1 run of tst_skin in 5 here, all its tests passed): a failed test gets a
# second run, and a leak or a memory error, which comes every time, fails both.
sanitized=(tst_atlasdatabase tst_listquery tst_pageencoding tst_viewer tst_liteengine tst_skin tst_mainwindow tst_robustwindow
           tst_program tst_micrographrules tst_micrographwindow tst_analysis)
cmake -S . -B build-asan -G Ninja -DTEVROLAN_SANITIZE=ON
cmake --build build-asan --target "${sanitized[@]}"
ASAN_OPTIONS=abort_on_error=1:new_delete_type_mismatch=0 \
LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp \
    ctest --test-dir build-asan --output-on-failure --repeat until-pass:2 -R "^($(IFS='|'; echo "${sanitized[*]}"))\$"
fuzz/run.sh

# The whole suite last, so that its summary closes the run.
ctest --test-dir build --output-on-failure
