#!/usr/bin/env bash
# Installs what is needed, builds every target with the sanitizers and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build-test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DIQ_SANITIZE=ON \
  -DIQ_BUILD_TESTS=ON
cmake --build build-test -j"$jobs"

# 60 s of libFuzzer shared by every parser's fuzz target, in its own clang tree; a crash fails the run.
bash scripts/fuzz.sh

(cd build-test && ctest --output-on-failure --no-tests=error -j"$jobs")

# The simulator's stages vectorise only when optimised: their tests run again on a Release build.
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DIQ_BUILD_TESTS=ON
cmake --build build-rel -j"$jobs" --target pipesim_tests
(cd build-rel && ctest -L pipesim --output-on-failure --no-tests=error -j"$jobs")
