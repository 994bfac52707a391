#!/usr/bin/env bash
# Builds every fuzz target with clang and runs them in turn inside one time budget. The targets are
# built in FUZZ_BUILD when that is a tree configured with -DIQ_FUZZ=ON (test.sh's build-test/, which
# serves the tests too), otherwise in a clang tree of their own, build-fuzz/.
#
# A target is one source file plus one line in tests/fuzz/targets.txt:
#   - the source defines LLVMFuzzerTestOneInput (and LLVMFuzzerInitialize when it needs set-up);
#     it returns 0 for every input and aborts only on a real fault;
#   - the line reads "<name> <source from the top of the tree> <seeds> <libraries>", where seeds
#     are comma-separated files or folders of committed test data, or gen:<program> for a built
#     program that writes seeds into the folder it is given, or - for none.
# From that line CMake (tests/fuzz/) builds <name>_fuzzer here and the replay test
# fuzz_replay_<name> in every test build. A crash input stays in <tree>/fuzz/<name>/artifacts/;
# minimise it (<name>_fuzzer -minimize_crash=1 <input>), fix the fault and commit the input under
# tests/data/fuzz/<name>/: the replay test runs it from then on, and it seeds later runs.
#
#   FUZZ_SECONDS       total run time shared by the targets (default 60)
#   FUZZ_SECONDS_EACH  run time of each target instead (runs by hand)
#   FUZZ_TARGETS       names to run, blank-separated (default: every line of the list)
#   FUZZ_JOBS          build jobs (default: number of cores)
#   FUZZ_BUILD         a build tree configured with -DIQ_FUZZ=ON to build the targets in
set -euo pipefail
cd "$(dirname "$0")/.."

# Absolute: some targets work in a scratch folder.
if [[ -n ${FUZZ_BUILD:-} ]]; then
  build=$(cd "$FUZZ_BUILD" && pwd)
  if ! grep -q '^IQ_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "error: $FUZZ_BUILD is not a tree configured with -DIQ_FUZZ=ON" >&2
    exit 1
  fi
else
  build=$PWD/build-fuzz
fi
work_root=$build/fuzz
list=tests/fuzz/targets.txt
jobs=${FUZZ_JOBS:-$(nproc)}

mapfile -t lines < <(grep -E '^[a-z]' "$list")
declare -A seeds_of=()
names=()
for line in "${lines[@]}"; do
  read -r name _source seeds _libs <<<"$line"
  names+=("$name")
  seeds_of[$name]=$seeds
done
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a names <<<"$FUZZ_TARGETS"
fi
count=${#names[@]}
each=${FUZZ_SECONDS_EACH:-$(( ${FUZZ_SECONDS:-60} / count ))}
(( each >= 1 )) || each=1

if [[ -z ${FUZZ_BUILD:-} ]]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DIQ_SANITIZE=ON -DIQ_FUZZ=ON -DIQ_BUILD_BENCH=OFF >/dev/null
fi
programs=()
for name in "${names[@]}"; do
  programs+=("${name}_fuzzer")
  [[ ${seeds_of[$name]} == gen:* ]] && programs+=("${seeds_of[$name]#gen:}")
done
cmake --build "$build" -j"$jobs" --target "${programs[@]}"

# Qt's offscreen platform keeps its screen until exit (as in the test runs).
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
failed=()
for name in "${names[@]}"; do
  work=$work_root/$name
  rm -rf "$work/seeds"
  mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
  seeds=${seeds_of[$name]}
  if [[ $seeds == gen:* ]]; then
    "$build/bin/${seeds#gen:}" "$work/seeds"
  elif [[ $seeds != - ]]; then
    IFS=, read -r -a paths <<<"$seeds"
    for path in "${paths[@]}"; do
      if [[ -d $path ]]; then cp -r "$path"/. "$work/seeds"/; else cp "$path" "$work/seeds"/; fi
    done
  fi
  [[ -d tests/data/fuzz/$name ]] && cp tests/data/fuzz/"$name"/* "$work/seeds"/

  echo "Fuzzing $name for ${each} s"
  if ! "$build/bin/${name}_fuzzer" -max_total_time="$each" -rss_limit_mb=2048 -max_len=262144 -timeout=20 \
    -close_fd_mask=1 -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$work/seeds"; then
    echo "$name fuzzer failed; its input is kept in $work/artifacts/" >&2
    failed+=("$name")
  fi
done
if (( ${#failed[@]} )); then
  echo "Fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
