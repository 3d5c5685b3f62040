#!/usr/bin/env bash
# The PNG writer against GraphicsMagick on every kind of generated screenshot (flat, grainy,
# foggy, pixel art; 1920x1080 and 3840x2160): kestrello-convert BMP -> PNG at --jobs 1
# against `gm mogrify -quality 71` (zlib level 7, Sub filter) by CPU time, and the files
# against GraphicsMagick's default PNG (`gm convert in.bmp out.png`: zlib level 7, libpng's
# adaptive filters) by size. Runs interleaved; prints the median of each.
# Usage: bash bench/convert/png_goals.sh [FILES_1080P [FILES_2160P [RUNS]]]  (default 4 2 3)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KESTRELLO_BENCH_BUILD:-$ROOT/build-bench}
WORK=$(mktemp -d /tmp/kestrello-png-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FILES_HD=${1:-4}
FILES_UHD=${2:-2}
RUNS=${3:-3}

if ! command -v gm >/dev/null; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q graphicsmagick >/dev/null
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELLO_BENCH=ON \
  -DKESTRELLO_GUI=OFF -DKESTRELLO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrello-convert bench_corpus -j2 >/dev/null
KC=$BUILD/src/cli/kestrello-convert

TIMEFORMAT='%3U %3S'
# cpu_ms COMMAND...: user + system milliseconds of the command.
cpu_ms() {
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN{split(t, a, " "); printf "%.0f", (a[1] + a[2]) * 1000}'
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

echo "| corpus | files | ours CPU ms | gm -quality 71 CPU ms | time ratio | ours KB | gm default KB | size ratio |"
echo "|---|---|---|---|---|---|---|---|"
for size in 1920x1080 3840x2160; do
  files=$FILES_HD; [ "$size" = 3840x2160 ] && files=$FILES_UHD
  for kind in flat grainy foggy pixel; do
    corpus=$WORK/$kind-$size
    "$BUILD/bench/convert/bench_corpus" "$corpus" "$files" "$kind" "$size"
    in=$corpus/bmp
    mkdir -p "$WORK/gm-default"
    for f in "$in"/*.bmp; do gm convert "$f" "$WORK/gm-default/$(basename "$f" .bmp).png"; done
    gm_bytes=$(cat "$WORK"/gm-default/*.png | wc -c)
    rm -rf "$WORK/gm-default"
    ours=() theirs=()
    for _ in $(seq "$RUNS"); do
      rm -rf "$WORK/out"; mkdir -p "$WORK/out"
      ours+=("$(cpu_ms "$KC" -i "$in" -f bmp -o "$WORK/out" -t png --keep --no-progress --jobs 1)")
      our_bytes=$(cat "$WORK"/out/*.png | wc -c)
      rm -rf "$WORK/gm71"; mkdir -p "$WORK/gm71"
      theirs+=("$(cd "$in" && cpu_ms gm mogrify -output-directory "$WORK/gm71" -format png -quality 71 ./*.bmp)")
    done
    a=$(median "${ours[@]}") b=$(median "${theirs[@]}")
    awk -v k="$kind $size" -v n="$files" -v a="$a" -v b="$b" -v s="$our_bytes" -v g="$gm_bytes" \
      'BEGIN{printf "| %s | %d | %.0f | %.0f | %.2f | %.0f | %.0f | %.3f |\n", k, n, a/n, b/n, a/b, s/n/1000, g/n/1000, s/g}'
    rm -rf "$corpus"
  done
done
