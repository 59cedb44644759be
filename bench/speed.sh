#!/bin/bash
# Times Pictavo's own readers and writers as whole processes beside icoutils and icnsutils on the
# same files, with hyperfine, and prints the ratio of the median times and the peak memory of both:
#   bench/speed.sh      (ROUNDS rounds of RUNS hyperfine runs per command, 3 and 10 by default)
# The files: Wine's shell32.dll; 60 icns files that png2icns writes and 270 ico files that icotool
# writes from Adwaita icons; six pictures of 16 to 512 pixels written as one icns file. The last
# line compares decoding one 32-bit DIB with a plain copy of its bytes (Google Benchmark).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ qt6-base-dev libgl-dev libfreeimage-dev libpng-dev \
    libopenjp2-7-dev libbenchmark-dev hyperfine time libwine icoutils icnsutils adwaita-icon-theme \
    python3-pil

build=$PWD/${SPEED_BUILD:-build-speed}
runs=${RUNS:-10}
rounds=${ROUNDS:-3}
data=$build/speed-data
tool=$build/bench/pictavo_speed
theme=/usr/share/icons/Adwaita

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target pictavo_speed pictavo_bench

# The first COUNT icon names (folder/name.png) that the theme has in every one of the sizes.
names_in_sizes() {
    local count=$1 first=$2
    shift 2
    local name size
    while read -r name && [ "$count" -gt 0 ]; do
        for size in "$@"; do
            [ -f "$theme/${size}x$size/$name" ] || continue 2
        done
        echo "$name"
        count=$((count - 1))
    done < <(cd "$theme/${first}x$first" && find . -name '*.png' | sed 's|^\./||' | sort)
}

# Six pictures of 16 to 512 pixels per name; 128 and 256 are scaled down from 512.
make_pictures() {
    /usr/bin/python3 - "$theme" "$data/pictures" "$@" <<'EOF'
import os, shutil, sys
from PIL import Image
theme, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
for name in names:
    folder = os.path.join(out, name.replace('/', '_')[:-4])
    os.makedirs(folder, exist_ok=True)
    for size in (16, 32, 48, 512):
        shutil.copy(os.path.join(theme, f'{size}x{size}', name), os.path.join(folder, f'{size}.png'))
    large = Image.open(os.path.join(folder, '512.png')).convert('RGBA')
    for size in (128, 256):
        large.resize((size, size), Image.LANCZOS).save(os.path.join(folder, f'{size}.png'))
EOF
}

make_data() {
    [ -f "$data/ready" ] && return
    rm -rf "$data"
    mkdir -p "$data/icns" "$data/ico" "$data/out"
    mapfile -t icns_names < <(names_in_sizes 60 512 16 32 48)
    make_pictures "${icns_names[@]}"
    local folder name size
    for folder in "$data"/pictures/*; do
        png2icns "$data/icns/$(basename "$folder").icns" "$folder"/{16,32,48,128,256,512}.png >/dev/null
    done
    names_in_sizes 270 16 24 32 48 64 96 | while read -r name; do
        local pictures=()
        for size in 16 24 32 48 64 96; do
            pictures+=("$theme/${size}x$size/$name")
        done
        icotool -c -o "$data/ico/$(echo "${name%.png}" | tr / _).ico" "${pictures[@]}"
    done
    touch "$data/ready"
}

peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

# compare LABEL GOAL OURS THEIRS: the median times of both commands and their ratio. Hyperfine
# runs one command after the other, so it is called ROUNDS times and the median ratio of the rounds
# is taken: a load that comes and goes on the machine then weighs on both sides alike.
compare() {
    local label=$1 goal=$2 ours=$3 theirs=$4
    local stem=$data/out/$(echo "$label" | tr -c 'a-zA-Z0-9\n' _)
    local round
    echo "=== $label"
    for round in $(seq "$rounds"); do
        hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$stem.$round.json" "$ours" "$theirs" \
            >/dev/null
    done
    local ours_kib theirs_kib
    # The commands are word lists, split here as hyperfine -N splits them.
    ours_kib=$(peak_kib $ours)
    theirs_kib=$(peak_kib $theirs)
    /usr/bin/python3 - "$label" "$goal" "$ours_kib" "$theirs_kib" "$stem".*.json <<'EOF' | tee -a "$data/out/summary.txt"
import json, statistics, sys
label, goal, ours_kib, theirs_kib = sys.argv[1:5]
rounds = [json.load(open(path))['results'] for path in sys.argv[5:]]
ours = statistics.median(r[0]['median'] * 1000 for r in rounds)
theirs = statistics.median(r[1]['median'] * 1000 for r in rounds)
ratio = statistics.median(r[0]['median'] / r[1]['median'] for r in rounds)
other = rounds[0][1]['command'].split()[0]
print(f"{label}: ours {ours:.0f} ms, {other} {theirs:.0f} ms, ratio {ratio:.2f} (goal at most {goal}); "
      f"peak memory {int(ours_kib) / 1024:.1f} MiB, {other} {int(theirs_kib) / 1024:.1f} MiB")
EOF
}

# Decoded pixels, file size and the start-up memory of the program, for the memory goal.
pe_memory() {
    local dll=$1
    local pixels start
    pixels=$("$tool" read "$dll" | sed -E 's/.* ([0-9]+) pixels.*/\1/')
    start=$(peak_kib "$tool" read "${ico_files[0]}")
    echo "PE memory goal: decoded pixels $((pixels * 4 / 1048576)) MiB + file" \
         "$(($(stat -c %s "$dll") / 1048576)) MiB + start-up $((start / 1024)) MiB" | tee -a "$data/out/summary.txt"
}

dib_ratio() {
    local json=$data/out/dib.json
    echo "=== 32-bit DIB decoding"
    "$build/bench/pictavo_bench" --benchmark_filter='^BM_Dib32Decode$' --benchmark_repetitions=5 \
        --benchmark_format=json >"$json"
    /usr/bin/python3 - "$json" <<'EOF' | tee -a "$data/out/summary.txt"
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))['benchmarks'] if b.get('run_type') == 'iteration']
vs_copy = statistics.median(b['vs_copy'] for b in runs)
print(f"DIB decoding takes {vs_copy:.1f} x the time of a copy of its bytes: "
      f"{1 / vs_copy:.3f} of the copy's speed (goal at least 0.333)")
EOF
}

make_data
rm -f "$data/out/summary.txt"
dll=$(dpkg -L libwine | grep '/x86_64-windows/shell32\.dll$')
mapfile -t icns_files < <(ls "$data"/icns/*.icns)
mapfile -t ico_files < <(ls "$data"/ico/*.ico)
mapfile -t folders < <(ls -d "$data"/pictures/*)
pictures=("${folders[0]}"/{16,32,48,128,256,512}.png)
mkdir -p "$data/out/icns2png" "$data/out/icotool"

compare "PE library decoded to pixels" 0.25 "$tool read $dll" "wrestool -x -t14 $dll"
pe_memory "$dll"
compare "icns read" 0.5 "$tool read ${icns_files[*]}" "icns2png -x -o $data/out/icns2png ${icns_files[*]}"
compare "icns written" 0.75 "$tool write-icns $data/out/ours.icns ${pictures[*]}" \
    "png2icns $data/out/theirs.icns ${pictures[*]}"
compare "ICO read" 0.25 "$tool read ${ico_files[*]}" "icotool -x -o $data/out/icotool ${ico_files[*]}"
dib_ratio
echo "=== summary (also in $data/out/summary.txt)"
cat "$data/out/summary.txt"
