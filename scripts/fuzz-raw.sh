#!/usr/bin/env bash
# Builds the RAW input fuzzer with clang in build-fuzz/ and runs it on a corpus seeded from the
# fixture kit and the kept inputs of tests/data/fuzz/. A crash fails the script; the crashing input
# stays in build-fuzz/raw-artifacts/ (minimise it with -minimize_crash=1 and keep it in tests/data/fuzz/).
#   RAW_FUZZ_SECONDS  run time (default 60)
#   RAW_FUZZ_JOBS     build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
seconds=${RAW_FUZZ_SECONDS:-60}
jobs=${RAW_FUZZ_JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DIQ_SANITIZE=ON -DIQ_FUZZ=ON -DIQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target raw_fuzzer raw_fuzz_seeds

seeds=$build/raw-seeds
corpus=$build/raw-corpus
artifacts=$build/raw-artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/bin/raw_fuzz_seeds" "$seeds"
cp tests/data/fuzz/* "$seeds"/

echo "Fuzzing RAW inputs for ${seconds} s"
if ! "$build/bin/raw_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=262144 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"; then
  echo "RAW fuzzer failed; its input is kept in $artifacts/" >&2
  exit 1
fi
