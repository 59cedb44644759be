#!/bin/bash
# Installs what the build needs, builds Pictavo and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev \
    libfreeimage-dev libpng-dev libopenjp2-7-dev

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPICTAVO_BENCH=OFF
cmake --build build-release --target pictavo -j "$(nproc)"
exec build-release/pictavo "$@"
