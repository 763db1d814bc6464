#!/usr/bin/env bash
# Installs the Debian packages the build needs (only when some are missing) and builds TORVIK in
# Release into the given folder (default: build/). Safe to run again: it reuses the build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxtst-dev libgl-dev
    libgtest-dev libbenchmark-dev libxsimd-dev
    liblilv-dev lv2-dev lilv-utils
    xvfb xauth libxtst-dev
    "$@"
)

bash "$root/tools/install-packages.sh" "${packages[@]}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${TRV_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
