#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on its seed corpus.
#   fuzz/run.sh [seconds per target]      (default: $FUZZ_SECONDS, else 60)
# Any crash, sanitizer report, leak, input slower than one second or single allocation of 512 MB
# or more fails the run; the input that broke a target is left in build-fuzz/findings/<target>/.
# Besides the corpus kept in fuzz/corpus/, each target starts from the seeds make_corpus writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD:-$top/build-fuzz}

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTAVO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
targets="iconimage ico icl icns import picture pictureheader"
ninja -C "$build" make_corpus $(printf 'fuzz_%s ' $targets)
seeds="$build/seeds"
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$build/fuzz/make_corpus" "$seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
passed=0
failed=0
for target in $targets; do
  work=$(mktemp -d)
  findings="$build/findings/$target"
  mkdir -p "$findings"
  dict=()
  [ -f "$here/dict/$target.dict" ] && dict=(-dict="$here/dict/$target.dict")
  corpora=("$seeds/$target")
  [ -d "$here/corpus/$target" ] && corpora+=("$here/corpus/$target")
  # A picture on which the image library spins is killed at the picture helper's deadline, four
  # seconds of its CPU time under the sanitizers and at most sixteen of wall-clock time, not a
  # hang. Every other input must take less than a second.
  timeout=1
  [ "$target" = picture ] && timeout=20
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=512 \
       -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
       "$work" "${corpora[@]}" 2>"$build/fuzz_$target.log"; then
    tail -n 60 "$build/fuzz_$target.log"
    failed=$((failed + 1))
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz_$target.log"
    grep -E '^#[0-9]+.*DONE' "$build/fuzz_$target.log" | tail -n 1
    passed=$((passed + 1))
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
