#!/bin/bash
# Builds Pictavo, starts it on a private Xvfb server with the given library (optional) and a
# settings store of its own, and saves a screenshot of the whole screen.
#   scripts/screenshot.sh OUTPUT.png [LIBRARY.icl] [SECONDS]
# BUILD_DIR (default build-screenshot) names the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(realpath -m "${1:?usage: scripts/screenshot.sh OUTPUT.png [LIBRARY.icl] [SECONDS]}")
library=${2:+$(realpath "$2")}
seconds=${3:-3}
build=${BUILD_DIR:-build-screenshot}

scripts/install-packages.sh cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev \
    libfreeimage-dev libpng-dev libopenjp2-7-dev xvfb xauth imagemagick
# A build folder that exists keeps its own options.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPICTAVO_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target pictavo -j 4 >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus
# One shell under the X server: start the program, wait, shoot the screen, end the program.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$1" ${2:+"$2"} &
    pid=$!
    sleep "$3"
    import -window root "$4"
    kill "$pid"
    wait "$pid" || true
' screenshot "$build/pictavo" "$library" "$seconds" "$output"
echo "$output"
