#!/bin/bash
# Times Pictavo's own readers and writers as whole processes beside icoutils and icnsutils on the
# same real files, with hyperfine, and prints the ratio of the median times, the peak memory and
# the page faults of both sides:
#   bench/speed.sh      (ROUNDS rounds of RUNS hyperfine runs per command, 3 and 10 by default)
# For a quiet machine only: other work drowns the differences it is meant to show. It waits up to
# QUIET_WAIT seconds (120) for the load average to fall to 1, its own build included, and refuses
# to measure above that unless BUSY_OK=1, when it warns and marks the summary.
# The files: Wine's shell32.dll; the .icns and .ico files that the Debian packages below ship (the
# icns files made on macOS, with JPEG 2000 and PNG elements), fetched with apt-get download and
# unpacked, each content once, keeping those that both sides read; six pictures of 16 to 512
# pixels written as one icns file. The last line compares decoding one 32-bit DIB with a plain
# copy of its bytes (Google Benchmark).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake ninja-build g++ qt6-base-dev libgl-dev libfreeimage-dev libpng-dev \
    libopenjp2-7-dev libbenchmark-dev hyperfine time libwine icoutils icnsutils adwaita-icon-theme \
    python3-pil

# Packages that ship real icns files (found with apt-file); some ship ico files too.
icns_packages=(bornagain cecilia chess.app coccinella dioptas dlt-viewer dreamchess-data eekboek etm
    findbugs fqterm glowing-bear gnustep-dl2 gnustep-examples hydrogen-data jxplorer labelme
    libnb-platform-devel-java libsight lynkeos.app-common manaplus-data mantis-xray nagstamon nixnote2
    omegat onionshare pypy3-lib pysiogame python3-bioxtasraw python3-electrum python3-pygame
    python3-pyglet python3-xraylarch pyzo qt5-quick-demos qtdeclarative5-examples racket-common
    renpy renpy-thequestion scummvm-tools slic3r soundgrain talksoup.app textedit.app tkcvs turing
    tuxguitar tuxtype-data vtk9-examples vym webcamoid-data xygrib)
# Packages that ship many real ico files.
ico_packages=(apprise cgns-convert freetype2-doc garlic-doc gfm grass-gui ktorrent-data libtbb-doc
    nsis-common pidgin-data python3-jupyter-server python3-notebook python3-pyscard tilp2
    tkabber tkabber-plugins tortoisehg vmg wxglade xymon znc)

build=$PWD/${SPEED_BUILD:-build-speed}
runs=${RUNS:-10}
rounds=${ROUNDS:-3}
data=$build/speed-data
tool=$build/bench/pictavo_speed
writer=$build/bench/pictavo_speed_write
theme=/usr/share/icons/Adwaita
[ "$runs" -ge 10 ] || { echo "RUNS must be at least 10" >&2; exit 2; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target pictavo_speed pictavo_speed_write pictavo_bench

# The first icon of the theme in all sizes as six pictures of 16 to 512 pixels; 128 and 256 are
# scaled down from 512.
make_pictures() {
    /usr/bin/python3 - "$theme" "$data/pictures" <<'EOF'
import os, shutil, sys
from PIL import Image
theme, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
names = sorted(os.path.relpath(os.path.join(folder, file), f'{theme}/512x512')
               for folder, _, files in os.walk(f'{theme}/512x512') for file in files if file.endswith('.png'))
name = next(n for n in names if all(os.path.isfile(f'{theme}/{s}x{s}/{n}') for s in (16, 32, 48)))
for size in (16, 32, 48, 512):
    shutil.copy(os.path.join(theme, f'{size}x{size}', name), os.path.join(out, f'{size}.png'))
large = Image.open(os.path.join(out, '512.png')).convert('RGBA')
for size in (128, 256):
    large.resize((size, size), Image.LANCZOS).save(os.path.join(out, f'{size}.png'))
EOF
}

# The files of the kind (icns or ico) in the unpacked packages, each content once and named by
# its digest, that both our tool and the peer (a command that takes an output folder) read.
collect() {
    local kind=$1 peer=$2
    local file sum
    find "$data/packages" -name "*.$kind" -type f | sort | while read -r file; do
        sum=$(md5sum <"$file" | cut -c1-16)
        [ -e "$data/$kind/$sum.$kind" ] && continue
        if "$tool" read "$file" >/dev/null 2>&1 && $peer "$data/out/scratch" "$file" >/dev/null 2>&1; then
            cp "$file" "$data/$kind/$sum.$kind"
        fi
    done
}

download_packages() {
    cd "$data/debs"
    apt-get download "${icns_packages[@]}" "${ico_packages[@]}" ||
        { apt-get update && apt-get download "${icns_packages[@]}" "${ico_packages[@]}"; }
}

make_data() {
    [ -f "$data/ready" ] && return
    rm -rf "$data"
    mkdir -p "$data/debs" "$data/packages" "$data/icns" "$data/ico" "$data/out/scratch"
    (download_packages)
    local deb
    for deb in "$data"/debs/*.deb; do
        mkdir -p "$data/packages/$(basename "$deb")"
        dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$data/packages/$(basename "$deb")" --wildcards '*.icns' '*.ico' \
            2>/dev/null || true
    done
    collect icns "icns2png -x -o"
    collect ico "icotool -x -o"
    make_pictures
    touch "$data/ready"
}

# Waits for the machine to be quiet; then refuses to measure, or with BUSY_OK=1 warns.
wait_quiet() {
    local waited=0 load
    while load=$(cut -d' ' -f1 /proc/loadavg) && awk -v load="$load" 'BEGIN { exit !(load > 1) }'; do
        if [ "$waited" -ge "${QUIET_WAIT:-120}" ]; then
            if [ "${BUSY_OK:-0}" = 1 ]; then
                echo "WARNING: load average $load, so these are not the times of a quiet machine" |
                    tee -a "$data/out/summary.txt" >&2
                return
            fi
            echo "load average $load: bench/speed.sh measures on a quiet machine only (BUSY_OK=1 to measure anyway)" >&2
            exit 1
        fi
        sleep 10
        waited=$((waited + 10))
    done
}

peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

# The minor page faults of one run: each is a fresh page the process touched.
faults() {
    /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -n 1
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
    local ours_kib theirs_kib ours_faults theirs_faults
    # The commands are word lists, split here as hyperfine -N splits them.
    ours_kib=$(peak_kib $ours)
    theirs_kib=$(peak_kib $theirs)
    ours_faults=$(faults $ours)
    theirs_faults=$(faults $theirs)
    /usr/bin/python3 - "$label" "$goal" "$ours_kib" "$theirs_kib" "$ours_faults" "$theirs_faults" "$stem".*.json \
        <<'EOF' | tee -a "$data/out/summary.txt"
import json, statistics, sys
label, goal, ours_kib, theirs_kib, ours_faults, theirs_faults = sys.argv[1:7]
rounds = [json.load(open(path))['results'] for path in sys.argv[7:]]
ours = statistics.median(r[0]['median'] * 1000 for r in rounds)
theirs = statistics.median(r[1]['median'] * 1000 for r in rounds)
ratio = statistics.median(r[0]['median'] / r[1]['median'] for r in rounds)
other = rounds[0][1]['command'].split()[0]
print(f"{label}: ours {ours:.0f} ms, {other} {theirs:.0f} ms, ratio {ratio:.2f} (goal at most {goal}); "
      f"peak memory {int(ours_kib) / 1024:.1f} MiB, {other} {int(theirs_kib) / 1024:.1f} MiB; "
      f"page faults {ours_faults}, {other} {theirs_faults}")
EOF
}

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
pictures=("$data"/pictures/{16,32,48,128,256,512}.png)
mkdir -p "$data/out/icns2png" "$data/out/icotool"
echo "files: ${#icns_files[@]} icns and ${#ico_files[@]} ico files from Debian packages, $dll" | tee "$data/out/summary.txt"
wait_quiet

compare "PE library decoded to pixels" 0.25 "$tool read $dll" "wrestool -x -t14 $dll"
pe_memory "$dll"
compare "ICO read" 0.25 "$tool read ${ico_files[*]}" "icotool -x -o $data/out/icotool ${ico_files[*]}"
compare "icns read" 0.5 "$tool read ${icns_files[*]}" "icns2png -x -o $data/out/icns2png ${icns_files[*]}"
compare "icns written" 0.75 "$writer $data/out/ours.icns ${pictures[*]}" \
    "png2icns $data/out/theirs.icns ${pictures[*]}"
dib_ratio
echo "=== summary (also in $data/out/summary.txt)"
cat "$data/out/summary.txt"
