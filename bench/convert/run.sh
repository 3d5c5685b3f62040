#!/usr/bin/env bash
# Times kestrello-convert against ImageMagick (convert per file, mogrify), GraphicsMagick
# (gm mogrify), libvips (vips per file) and the floor program on the same conversions of a
# generated corpus of 1920x1080 screenshots, and checks that memory does not grow with the
# number of files. Usage: bash bench/convert/run.sh [FILES]   (default 20)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KESTRELLO_BENCH_BUILD:-$ROOT/build-bench}
WORK=${KESTRELLO_BENCH_WORK:-$(mktemp -d /tmp/kestrello-bench-XXXXXX)}
FILES=${1:-20}

need=()
command -v mogrify >/dev/null || need+=(imagemagick)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v vips >/dev/null || need+=(libvips-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
fi
# ImageMagick's own convert, not whatever else is first on PATH under that name.
IM_CONVERT=/usr/bin/convert
[ -x "$IM_CONVERT" ] || IM_CONVERT=$(command -v convert-im6.q16 || command -v convert)

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELLO_BENCH=ON \
  -DKESTRELLO_GUI=OFF -DKESTRELLO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrello-convert convert_floor bench_corpus -j2 >/dev/null
KC=$(find "$BUILD" -name kestrello-convert -type f -perm -u+x | head -1)
FLOOR=$(find "$BUILD" -name convert_floor -type f -perm -u+x | head -1)
CORPUS_TOOL=$(find "$BUILD" -name bench_corpus -type f -perm -u+x | head -1)

echo "corpus: $FILES screenshots of 1920x1080 per format in $WORK" >&2
"$CORPUS_TOOL" "$WORK/corpus" "$FILES"

now_ms() { date +%s%3N; }

# run_tool NAME FROM TO RESIZE : converts $WORK/corpus/FROM/* into a fresh $OUT.
run_tool() {
  local tool=$1 from=$2 to=$3 resize=$4 in=$WORK/corpus/$2
  local im_opts=() vips_opts="" f base
  case $to in
    jpg) im_opts=(-quality 85); vips_opts="[Q=85]" ;;
    png) im_opts=(-quality 71); vips_opts="[compression=7,filter=sub]" ;;  # zlib 7, Sub filter
  esac
  [ -n "$resize" ] && im_opts+=(-sample "${resize}!")
  case $tool in
    kestrello)
      local kopts=(-q 85); [ -n "$resize" ] && kopts+=(-r "$resize")
      "$KC" -i "$in" -f "$from" -o "$OUT" -t "$to" "${kopts[@]}" --keep --no-progress >/dev/null ;;
    floor) "$FLOOR" "$from" "$to" "$in" "$OUT" 85 $resize ;;
    im-convert)
      for f in "$in"/*."$from"; do
        base=$(basename "$f" ."$from")
        "$IM_CONVERT" "$f" "${im_opts[@]}" "$OUT/$base.$to"
      done ;;
    im-mogrify) mogrify -path "$OUT" -format "$to" "${im_opts[@]}" "$in"/*."$from" ;;
    gm-mogrify)  # gm keeps the relative path of each input below the output folder
      (cd "$in" && gm mogrify -output-directory "$OUT" -format "$to" "${im_opts[@]}" *."$from") ;;
    vips)
      for f in "$in"/*."$from"; do
        base=$(basename "$f" ."$from")
        if [ -n "$resize" ]; then
          vips resize "$f" "$OUT/$base.$to$vips_opts" 0.6666666667 --kernel nearest
        else
          vips copy "$f" "$OUT/$base.$to$vips_opts"
        fi
      done ;;
  esac
}

PAIRS=("bmp jpg" "bmp png" "tga png" "tga jpg" "png jpg" "jpg png" "jpg bmp" "bmp jpg 1280x720")
TOOLS=(kestrello floor im-convert im-mogrify gm-mogrify vips)
PEERS=(im-convert im-mogrify gm-mogrify vips)

printf '| conversion | %s | ours/floor | ours/fastest peer |\n' "$(IFS='|'; echo "${TOOLS[*]}" | sed 's/|/ | /g')"
printf '|---|%s---|---|\n' "$(printf -- '---|%.0s' "${TOOLS[@]}")"
for pair in "${PAIRS[@]}"; do
  read -r from to resize <<<"$pair"
  declare -A ms=()
  for tool in "${TOOLS[@]}"; do
    OUT=$WORK/out-$tool; rm -rf "$OUT"; mkdir -p "$OUT"
    sync
    t0=$(now_ms)
    if run_tool "$tool" "$from" "$to" "${resize:-}" 2>"$WORK/err-$tool.txt" &&
       [ "$(ls "$OUT" | wc -l)" -eq "$FILES" ]; then
      ms[$tool]=$(( $(now_ms) - t0 ))
    else
      ms[$tool]=
    fi
  done
  fastest=
  for p in "${PEERS[@]}"; do
    v=${ms[$p]}; [ -z "$v" ] && continue
    if [ -z "$fastest" ] || [ "$v" -lt "$fastest" ]; then fastest=$v; fi
  done
  row="| ${from^^}->${to^^}${resize:+ resize $resize} |"
  for tool in "${TOOLS[@]}"; do
    v=${ms[$tool]}
    if [ -n "$v" ]; then row+=" $(awk -v t="$v" -v n="$FILES" 'BEGIN{printf "%.1f", t/n}') |"; else row+=" n/a |"; fi
  done
  ours=${ms[kestrello]}; floor=${ms[floor]}
  row+=" $(awk -v a="$ours" -v b="$floor" 'BEGIN{ if (a>0 && b>0) printf "%.2f", a/b; else print "n/a"}') |"
  row+=" $(awk -v a="$ours" -v b="$fastest" 'BEGIN{ if (a>0 && b>0) printf "%.2f", a/b; else print "n/a"}') |"
  echo "$row"
  unset ms
done
echo
echo "milliseconds per file (wall clock, $FILES files, one run); n/a: the tool cannot do it"

# Memory: the same pass over 5 and over all files.
mkdir -p "$WORK/five"
ls "$WORK/corpus/bmp"/*.bmp | head -5 | xargs -I{} cp {} "$WORK/five/"
for set in five corpus/bmp; do
  OUT=$WORK/out-rss; rm -rf "$OUT"; mkdir -p "$OUT"
  /usr/bin/time -v "$KC" -i "$WORK/$set" -f bmp -o "$OUT" -t jpg --keep --no-progress \
    2>"$WORK/rss.txt" >/dev/null
  n=$(ls "$WORK/$set" | wc -l)
  echo "max RSS, BMP->JPG over $n files: $(awk -F': ' '/Maximum resident/{print $2}' "$WORK/rss.txt") KB"
done
[ -z "${KESTRELLO_BENCH_KEEP:-}" ] && rm -rf "$WORK"
exit 0
