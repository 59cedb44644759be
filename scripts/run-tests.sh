#!/bin/bash
# Installs what the build and the tests need, then builds and runs the whole test suite twice:
# a normal build (build/) and one under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), and the tests of the parallel readers once more under ThreadSanitizer
# (build-tsan/). Any failure stops the run with a non-zero exit code; in the sanitizer builds a
# sanitizer report aborts the process that hit it, so its test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ clang libclang-rt-14-dev qt6-base-dev \
    qt6-base-dev-tools libgl-dev libfreeimage-dev libpng-dev libopenjp2-7-dev libbenchmark-dev \
    libgtest-dev icoutils icnsutils binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
    gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 mono-mcs python3-pil imagemagick libtiff-tools xvfb xauth

# Widgets need no display; the start-up test brings its own X server where it wants one.
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {
    local dir=$1
    shift
    echo "=== $dir: configure and build"
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    echo "=== $dir: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The tests of the readers and writers that work on several threads (those labelled "tsan"),
# under ThreadSanitizer, which fails a test at its first report. Only those tests and what they
# link are built.
run_thread_sanitizer() {
    local dir=build-tsan
    echo "=== $dir: configure and build the tests labelled tsan"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_TSAN=ON -DPICTAVO_BENCH=OFF
    cmake --build "$dir" -j "$jobs" --target tsan_tests
    echo "=== $dir: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L tsan --no-tests=error
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON -DPICTAVO_BENCH=OFF
run_thread_sanitizer

# --- fuzzing ---------------------------------------------------------------------------------
# Every reader of untrusted files runs under libFuzzer on its seed corpus for a bounded time
# (FUZZ_SECONDS per target, 60 by default).
fuzz/run.sh "${FUZZ_SECONDS:-60}"
