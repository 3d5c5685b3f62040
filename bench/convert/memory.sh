#!/usr/bin/env bash
# Peak memory of kestrello-convert (maximum resident set from /usr/bin/time -v) on files
# whose headers claim 16000 x 16000 pictures, on one real 16000 x 16000 32-bit BMP
# (977 MB) and, for comparison, on ordinary 4K screenshots.
# Usage: bash bench/convert/memory.sh [KESTRELLO_CONVERT]
# Without an argument the Release build in build-bench is made and measured; another
# kestrello-convert (an older build) may be given to compare.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KESTRELLO_BENCH_BUILD:-$ROOT/build-bench}
WORK=${KESTRELLO_BENCH_WORK:-$(mktemp -d /tmp/kestrello-memory-XXXXXX)}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELLO_BENCH=ON \
  -DKESTRELLO_GUI=OFF -DKESTRELLO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrello-convert big_screenshot bench_corpus -j2 >/dev/null
KC=${1:-$(find "$BUILD" -name kestrello-convert -type f -perm -u+x | head -1)}
BIG=$(find "$BUILD" -name big_screenshot -type f -perm -u+x | head -1)
CORPUS_TOOL=$(find "$BUILD" -name bench_corpus -type f -perm -u+x | head -1)

# Four copies each of 1 KB files whose headers claim a 16000 x 16000 picture: BMP 32-bit,
# BMP run-length (8-bit), TGA run-length (24-bit), PNG RGB (with right checksums); the
# uncompressed BMPs are too short to hold theirs, the others cannot tell.
python3 - "$WORK/claimed" <<'EOF'
import os, struct, sys, zlib
root = sys.argv[1]
def save(kind, ext, data):
    os.makedirs(f"{root}/{kind}", exist_ok=True)
    for i in range(4):
        with open(f"{root}/{kind}/claim{i}.{ext}", "wb") as f:
            f.write(data.ljust(1024, b"\0"))
def bmp(bits, compression, colours):
    info = struct.pack("<IiiHHIIiiII", 40, 16000, 16000, 1, bits, compression, 0, 0, 0, colours, 0)
    offset = 14 + 40 + 4 * colours
    return b"BM" + struct.pack("<IHHI", 1024000054, 0, 0, offset) + info + b"\0" * 4 * colours
save("bmp", "bmp", bmp(32, 0, 0))
save("bmp-rle", "bmp", bmp(8, 1, 16) + bytes([0, 0] * 300))  # end-of-line codes only
save("tga-rle", "tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 16000, 16000, 24, 0))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", 16000, 16000, 8, 2, 0, 0, 0)
rows = zlib.compress(b"\0" * 48001 * 4)
save("png", "png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", rows))
EOF
mkdir -p "$WORK/real" "$WORK/noise"
[ -f "$WORK/real/huge.bmp" ] || "$BIG" "$WORK/real/huge.bmp" 16000x16000 32
# The same header over random pixels, which no PNG compresses.
[ -f "$WORK/noise/noise.bmp" ] ||
  { head -c 54 "$WORK/real/huge.bmp"; head -c 1024000000 /dev/urandom; } >"$WORK/noise/noise.bmp"
[ -d "$WORK/uhd/bmp" ] || "$CORPUS_TOOL" "$WORK/uhd" 24 grainy 3840x2160
# Before the claimed files of each kind, one ordinary 1920x1080 screenshot, sorted first:
# a pass that sizes the next entry by the largest seen so far lets them all start at once.
[ -d "$WORK/hd/bmp" ] || "$CORPUS_TOOL" "$WORK/hd" 1 grainy 1920x1080
for kind in bmp bmp-rle tga-rle png; do
  ext=${kind%-rle}
  cp "$WORK/hd/$ext/shot0000.$ext" "$WORK/claimed/$kind/a-shot.$ext"
done
# Dated an hour back: a pass leaves screenshots written in the last seconds for later.
find "$WORK/claimed" "$WORK/real" "$WORK/noise" -type f -exec touch -d '1 hour ago' {} +

# measure LABEL ARGS...: one pass into a fresh output folder; prints max RSS and wall time.
measure() {
  local label=$1; shift
  rm -rf "$WORK/out"
  /usr/bin/time -v "$KC" "$@" -o "$WORK/out" --keep --no-progress \
    >"$WORK/log" 2>"$WORK/time" || true
  local rss wall
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/time")
  printf '| %-70s | %7.0f MB | %9s |\n' "$label" "$(echo "$rss / 1024" | bc -l)" "$wall"
}

echo "| pass | max RSS | wall |"
echo "|---|---|---|"
C=$WORK/claimed
measure "1080p BMP, then 4 BMP headers claiming 16000x16000 32-bit, --jobs 4" \
  -i "$C/bmp" -f bmp -t jpg --jobs 4
measure "1080p BMP, then 4 BMP RLE8 headers claiming 16000x16000, --jobs 4" \
  -i "$C/bmp-rle" -f bmp -t jpg --jobs 4
measure "1080p TGA, then 4 TGA RLE headers claiming 16000x16000, --jobs 4" \
  -i "$C/tga-rle" -f tga -t jpg --jobs 4
measure "1080p PNG, then 4 PNG headers claiming 16000x16000, --jobs 4" \
  -i "$C/png" -f png -t jpg --jobs 4
measure "16000x16000 32-bit BMP (977 MB) to JPEG" -i "$WORK/real" -f bmp -t jpg
measure "16000x16000 32-bit BMP (977 MB) to PNG" -i "$WORK/real" -f bmp -t png
measure "16000x16000 32-bit BMP of noise to PNG" -i "$WORK/noise" -f bmp -t png
measure "24 grainy 3840x2160 BMP to PNG, --jobs 2" -i "$WORK/uhd/bmp" -f bmp -t png --jobs 2
measure "24 grainy 3840x2160 PNG to PNG, --jobs 2" -i "$WORK/uhd/png" -f png -t png --jobs 2
echo "files in $WORK"
