#!/usr/bin/env bash
# Installs what is needed, builds every target the tests use with ASan and UBSan, runs the fuzz
# targets and every test through ctest, then the simulator's tests again on a Release build.
set -euo pipefail
cd "$(dirname "$0")"

# Each phase ends with a line of its wall and CPU seconds.
phase_start=$SECONDS
# CPU seconds of this script's finished children (user + system).
phase_cpu() { awk -v tck="$(getconf CLK_TCK)" '{ print ($16 + $17) / tck }' "/proc/$$/stat"; }
phase_cpu0=$(phase_cpu)
phase_end() {
  local cpu
  cpu=$(phase_cpu)
  awk -v name="$1" -v wall=$((SECONDS - phase_start)) -v cpu="$cpu" -v cpu0="$phase_cpu0" \
    'BEGIN { printf "test.sh: %s took %d s wall, %.0f s CPU\n", name, wall, cpu - cpu0 }'
  phase_start=$SECONDS
  phase_cpu0=$cpu
}

bash scripts/install-deps.sh
phase_end install

jobs=$(nproc)
# One clang tree serves the tests and the fuzz targets: -O1 with line tables only, every object
# with ASan, UBSan and libFuzzer's coverage; the benchmarks are left out (they run by hand on a
# Release build).
cmake -S . -B build-test -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DIQ_SANITIZE=ON -DIQ_FUZZ=ON -DIQ_BUILD_TESTS=ON -DIQ_BUILD_BENCH=OFF
phase_end configure
cmake --build build-test -j"$jobs"
phase_end build

# 60 s of libFuzzer shared by every parser's fuzz target; a crash fails the run.
FUZZ_BUILD=build-test bash scripts/fuzz.sh
phase_end fuzz

(cd build-test && ctest --output-on-failure --no-tests=error -j"$jobs")
phase_end ctest

# The simulator's stages vectorise only when optimised: their tests run again on a Release build.
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DIQ_BUILD_TESTS=ON -DIQ_BUILD_BENCH=OFF
cmake --build build-rel -j"$jobs" --target pipesim_tests
phase_end release-build
(cd build-rel && ctest -L pipesim --output-on-failure --no-tests=error -j"$jobs")
phase_end release-ctest
