#!/usr/bin/env bash
# Optimised build used by the run command and the benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$QEL_ROOT/scripts/setup.sh"
build="$QEL_ROOT/build/release"
cmake -S "$QEL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF "$@"
cmake --build "$build" -j "$(nproc)"
