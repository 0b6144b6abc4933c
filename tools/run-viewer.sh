#!/usr/bin/env bash
# Builds Тевролан and opens it on the sample atlas.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
# The browser engine's sandbox cannot run as root; only then is it switched off.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec build/bin/tevrolan "$@"
