#!/usr/bin/env bash
# Times our WebP writer against cwebp (lossless, and lossy at quality 80) and our AVIF
# reader against avifdec, on generated game-like screenshots (flat and grainy, 1920x1080).
# cwebp and avifdec run once a file, as a user's script would run them; ours converts all
# files in one process, as kestrello-convert does. The tools take turns within each run
# (interleaved), so a load from elsewhere falls on all of them alike. Prints per file:
# wall ms, CPU ms (user + system, all threads and processes) and KB written, the mean of
# the runs; then the ratios the goals are about.
# Usage: bash bench/formats/run.sh [FILES [RUNS]]   (default 5 files a corpus, 3 runs)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KESTRELLO_BENCH_BUILD:-$ROOT/build-bench}
WORK=${KESTRELLO_BENCH_WORK:-$(mktemp -d /tmp/kestrello-formats-XXXXXX)}
FILES=${1:-5}
RUNS=${2:-3}

need=()
command -v cwebp >/dev/null || need+=(webp)
command -v avifdec >/dev/null || need+=(libavif-bin)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELLO_BENCH=ON \
  -DKESTRELLO_GUI=OFF -DKESTRELLO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_formats -j2 >/dev/null
BF=$(find "$BUILD" -name bench_formats -type f -perm -u+x | head -1)

# The corpora: PNG screenshots, and AVIF ones made from them by avifenc as gamescope
# (8-bit lossless RGB) and Steam's HDR shots (10-bit 4:2:0, PQ, BT.2020) are made.
for kind in flat grainy; do
  [ -d "$WORK/$kind" ] || "$BF" corpus "$WORK/$kind" "$FILES" "$kind" 1920x1080
  mkdir -p "$WORK/$kind-sdr8" "$WORK/$kind-pq10"
  for f in "$WORK/$kind"/*.png; do
    base=$(basename "$f" .png)
    [ -f "$WORK/$kind-sdr8/$base.avif" ] ||
      avifenc -j 2 -s 8 -l "$f" "$WORK/$kind-sdr8/$base.avif" >/dev/null
    [ -f "$WORK/$kind-pq10/$base.avif" ] ||
      avifenc -j 2 -s 8 -d 10 -y 420 --cicp 9/16/9 "$f" "$WORK/$kind-pq10/$base.avif" >/dev/null
  done
done

# run NAME CORPUS COMMAND...: times COMMAND (a shell snippet; $IN and $OUT set) and
# appends "name corpus wall user sys bytes" to $WORK/times.txt.
run() {
  local name=$1 corpus=$2; shift 2
  IN=$WORK/$corpus OUT=$WORK/out
  rm -rf "$OUT"; mkdir -p "$OUT"
  IN=$IN OUT=$OUT /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" bash -c "$*"
  local bytes
  bytes=$(find "$OUT" -type f -printf '%s\n' | awk '{s+=$1} END{print s+0}')
  echo "$name $corpus $(cat "$WORK/time.txt") $bytes" >>"$WORK/times.txt"
}

: >"$WORK/times.txt"
for ((r = 1; r <= RUNS; r++)); do
  for kind in flat grainy; do
    run cwebp-lossless "$kind" 'for f in $IN/*.png; do cwebp -quiet -lossless "$f" -o "$OUT/$(basename "$f" .png).webp"; done'
    run ours-lossless "$kind" "'$BF' webp 100 \$OUT \$IN/*.png"
    # The same with glibc backing its heaps with huge pages (transparent huge pages on
    # madvise): libwebp's own buffers take about 30 bytes a pixel.
    run ours-lossless-thp "$kind" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 '$BF' webp 100 \$OUT \$IN/*.png"
    run cwebp-q80 "$kind" 'for f in $IN/*.png; do cwebp -quiet -q 80 "$f" -o "$OUT/$(basename "$f" .png).webp"; done'
    run ours-q80 "$kind" "'$BF' webp 80 \$OUT \$IN/*.png"
    run ours-jpeg-q80 "$kind" "'$BF' jpeg 80 \$OUT \$IN/*.png"
    for avif in "$kind-sdr8" "$kind-pq10"; do
      run avifdec-png "$avif" 'for f in $IN/*.avif; do avifdec "$f" "$OUT/$(basename "$f" .avif).png" >/dev/null; done'
      run ours-png "$avif" "'$BF' avif \$OUT \$IN/*.avif"
      run avifdec-y4m "$avif" 'for f in $IN/*.avif; do avifdec "$f" "$OUT/$(basename "$f" .avif).y4m" >/dev/null; done'
      run ours-read "$avif" "'$BF' avif-read \$IN/*.avif"
    done
  done
done

echo "per file, mean of $RUNS interleaved runs of $FILES files: wall ms / CPU ms (user + system) / KB"
awk -v n="$FILES" -v runs="$RUNS" '
  { key = $2 " " $1; if (!(key in wall)) order[++count] = key
    wall[key] += $3; cpu[key] += $4 + $5; kb[key] += $6 }
  END {
    for (i = 1; i <= count; i++) {
      k = order[i]; split(k, p, " ")
      printf "%-12s %-16s %7.0f %7.0f %8.0f\n", p[1], p[2], wall[k] * 1000 / n / runs,
             cpu[k] * 1000 / n / runs, kb[k] / 1024 / n / runs
    }
    print ""
    for (c = 1; c <= count; c++) {
      split(order[c], p, " "); corpus = p[1]
      if (p[2] == "ours-lossless") {
        o = corpus " ours-lossless"; t = corpus " cwebp-lossless"
        printf "%-12s lossless WebP: CPU %.2fx cwebp -lossless (%.2fx with huge pages), size %.3fx\n",
               corpus, cpu[o] / cpu[t], cpu[corpus " ours-lossless-thp"] / cpu[t], kb[o] / kb[t]
      }
      if (p[2] == "ours-q80") {
        o = corpus " ours-q80"
        printf "%-12s WebP q80: size %.3fx cwebp -q 80, %.3fx our JPEG q80\n", corpus,
               kb[o] / kb[corpus " cwebp-q80"], kb[o] / kb[corpus " ours-jpeg-q80"]
      }
      if (p[2] == "ours-read") {
        printf "%-12s AVIF read: CPU %.2fx avifdec to y4m; to PNG %.2fx avifdec to PNG\n", corpus,
               cpu[corpus " ours-read"] / cpu[corpus " avifdec-y4m"],
               cpu[corpus " ours-png"] / cpu[corpus " avifdec-png"]
      }
    }
  }' "$WORK/times.txt"
echo "work folder: $WORK"
