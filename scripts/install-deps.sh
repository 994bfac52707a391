#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
# The one place for the package list; installs only what is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ pkg-config ninja-build ccache
  qtbase5-dev libqt5charts5-dev libqt5opengl5-dev libqcustomplot-dev
  freeglut3-dev libeigen3-dev libceres-dev libalglib-dev libcjson-dev
  libopencv-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  python3-dev liblodepng-dev zlib1g-dev libgtest-dev
  clang libclang-rt-14-dev llvm lld
  xvfb xauth
  # CJK and full-width forms ("：", "＋", the viewer's Chinese row labels), about 5 MB.
  fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "error: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
