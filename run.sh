#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts IqStudio on the bundled sample platform.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

bash scripts/install-deps.sh

# The programs only (with the demo board, fakeboard): ./test.sh builds the tests and benchmarks
# in build-test/.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIQ_SANITIZE=OFF \
  -DIQ_BUILD_TESTS=OFF -DIQ_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"

bin="$top/build/bin"
echo "Programs built:"
for p in IqStudio pipesim paramreport liblensfit.so fakeboard; do
  if [ -e "$bin/$p" ]; then echo "  $p: yes"; else echo "  $p: not yet"; fi
done

if [ ! -x "$bin/IqStudio" ]; then
  echo "IqStudio was not built; see the build output above."
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No DISPLAY is set: IqStudio needs a desktop session (or run it under xvfb-run)."
  exit 1
fi

work="$top/build/workdir"
mkdir -p "$work"
if [ -x "$top/scripts/make-workdir.sh" ]; then
  bash "$top/scripts/make-workdir.sh" "$work" "$bin"
fi
cd "$work"
exec "$bin/IqStudio"
