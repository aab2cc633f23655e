#!/usr/bin/env bash
# Installs what is missing; builds the fuzz targets with clang (in a configuration without the
# examples, so that it keeps building) and runs each briefly; then builds the sanitized test
# configuration (benchmarks included, so that they keep building) and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$QEL_ROOT/scripts/setup.sh"

fuzz="$QEL_ROOT/build/fuzz"
CC=clang CXX=clang++ cmake -S "$QEL_ROOT" -B "$fuzz" -DCMAKE_BUILD_TYPE=Debug -DQEL_FUZZ=ON \
    -DQEL_BUILD_EXAMPLES=OFF -DQEL_BUILD_TESTS=ON
cmake --build "$fuzz" -j "$(nproc)" --target qel_fuzz_targets
(cd "$fuzz" && ctest --output-on-failure -j "$(nproc)" -L fuzz)

build="$QEL_ROOT/build/test"
cmake -S "$QEL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BUILD_TESTS=ON \
    -DQEL_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
