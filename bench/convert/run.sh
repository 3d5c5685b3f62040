#!/usr/bin/env bash
# Times kestrello-convert against ImageMagick (mogrify), GraphicsMagick (gm mogrify) and
# libvips (vips per file), each at its default settings and at the settings closest to
# ours, and the floor program, on the same conversions of generated screenshots: flat and
# grainy, 1920x1080 and 3840x2160. Prints one table per corpus with wall time, CPU time
# and output size per file; then checks that memory does not grow with the number of
# files.
# Usage: bash bench/convert/run.sh [FILES_1080P [FILES_2160P]]   (default 10 and 3)
# KESTRELLO_BENCH_CORPORA="flat:1920x1080 grainy:3840x2160" picks corpora.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KESTRELLO_BENCH_BUILD:-$ROOT/build-bench}
WORK=${KESTRELLO_BENCH_WORK:-$(mktemp -d /tmp/kestrello-bench-XXXXXX)}
FILES_HD=${1:-10}
FILES_UHD=${2:-3}
CORPORA=${KESTRELLO_BENCH_CORPORA:-flat:1920x1080 grainy:1920x1080 flat:3840x2160 grainy:3840x2160}

need=()
command -v mogrify >/dev/null || need+=(imagemagick)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v vips >/dev/null || need+=(libvips-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELLO_BENCH=ON \
  -DKESTRELLO_GUI=OFF -DKESTRELLO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrello-convert convert_floor bench_corpus -j2 >/dev/null
KC=$(find "$BUILD" -name kestrello-convert -type f -perm -u+x | head -1)
FLOOR=$(find "$BUILD" -name convert_floor -type f -perm -u+x | head -1)
CORPUS_TOOL=$(find "$BUILD" -name bench_corpus -type f -perm -u+x | head -1)

RESIZE=1280x720
# Ours: PNG through libdeflate level 1 with the Up filter, JPEG quality 85, nearest
# neighbour. "ours" columns give each peer the nearest it has: zlib level 1 with the Up
# filter (-quality 12, [compression=1,filter=up]), quality 85, -sample / kernel nearest.
# "default" columns give no option at all (a resize: -resize, vips' default kernel).
# run_tool TOOL SETTING FROM TO RESIZE WIDTH: converts $IN/*.FROM into a fresh $OUT.
run_tool() {
  local tool=$1 setting=$2 from=$3 to=$4 resize=$5 width=$6
  local opts=() vopts="" f base
  if [ "$setting" = ours ]; then
    case $to in
      jpg) opts=(-quality 85); vopts="[Q=85]" ;;
      png) opts=(-quality 12); vopts="[compression=1,filter=up]" ;;
    esac
    [ -n "$resize" ] && opts+=(-sample "${resize}!")
  elif [ -n "$resize" ]; then
    opts+=(-resize "${resize}!")
  fi
  case $tool in
    kestrello)
      local kopts=(-q 85); [ -n "$resize" ] && kopts+=(-r "$resize")
      "$KC" -i "$IN" -f "$from" -o "$OUT" -t "$to" "${kopts[@]}" --keep --no-progress >/dev/null ;;
    floor) "$FLOOR" "$from" "$to" "$IN" "$OUT" 85 $resize ;;
    im) mogrify -path "$OUT" -format "$to" "${opts[@]}" "$IN"/*."$from" ;;
    gm)  # gm keeps the relative path of each input below the output folder
      (cd "$IN" && gm mogrify -output-directory "$OUT" -format "$to" "${opts[@]}" *."$from") ;;
    vips)
      local kernel=(); [ "$setting" = ours ] && kernel=(--kernel nearest)
      for f in "$IN"/*."$from"; do
        base=$(basename "$f" ."$from")
        if [ -n "$resize" ]; then
          vips resize "$f" "$OUT/$base.$to$vopts" \
            "$(awk -v a="${resize%x*}" -v b="$width" 'BEGIN{printf "%.10f", a/b}')" "${kernel[@]}"
        else
          vips copy "$f" "$OUT/$base.$to$vopts"
        fi
      done ;;
  esac
}

PAIRS=("bmp jpg" "bmp png" "tga png" "tga jpg" "png jpg" "jpg png" "png png" "jpg bmp"
       "bmp jpg $RESIZE")
PEERS=("im default" "im ours" "gm default" "gm ours" "vips default" "vips ours")
TIMEFORMAT='%3R %3U %3S'

for corpus in $CORPORA; do
  kind=${corpus%%:*} size=${corpus#*:} width=${size%x*}
  files=$FILES_HD; [ "$width" -gt 1920 ] && files=$FILES_UHD
  CORPUS=$WORK/corpus-$kind-$size
  [ -d "$CORPUS" ] || "$CORPUS_TOOL" "$CORPUS" "$files" "$kind" "$size"
  echo
  echo "### $kind $size, $files files: per file, wall ms / CPU ms / MB written ($(uptime | sed 's/.*load/load/'))"
  echo
  head="| conversion | kestrello | floor |"
  for p in "${PEERS[@]}"; do head+=" ${p% *} ${p#* } |"; done
  echo "$head ours/fastest peer, wall | CPU | size ours/gm default |"
  echo "|---|---|---|$(printf -- '---|%.0s' "${PEERS[@]}")---|---|---|"
  for pair in "${PAIRS[@]}"; do
    read -r from to resize <<<"$pair"
    IN=$CORPUS/$from
    declare -A ms=() cpu=() mb=()
    for run in "kestrello ours" "floor ours" "${PEERS[@]}"; do
      read -r tool setting <<<"$run"
      # Without options there is nothing closer to ours than the default.
      if [ "$to" = bmp ] && [ "$setting" = ours ] && [ "$tool" != kestrello ] && [ "$tool" != floor ]; then
        continue
      fi
      OUT=$WORK/out; rm -rf "$OUT"; mkdir -p "$OUT"
      sync
      if { time run_tool "$tool" "$setting" "$from" "$to" "${resize:-}" "$width" \
             2>"$WORK/err.txt"; } 2>"$WORK/time.txt" &&
         [ "$(ls "$OUT" | wc -l)" -eq "$files" ]; then
        read -r wall user sys <"$WORK/time.txt"
        ms[$run]=$(awk -v t="$wall" -v n="$files" 'BEGIN{printf "%.0f", t*1000/n}')
        cpu[$run]=$(awk -v u="$user" -v s="$sys" -v n="$files" 'BEGIN{printf "%.0f", (u+s)*1000/n}')
        mb[$run]=$(find "$OUT" -type f -printf '%s\n' |
                   awk -v n="$files" '{s+=$1} END{printf "%.2f", s/n/1e6}')
      fi
    done
    # The fastest peer setting by wall time, and by CPU time.
    fastest= fastest_cpu=
    for p in "${PEERS[@]}"; do
      v=${ms[$p]:-}; [ -z "$v" ] && continue
      if [ -z "$fastest" ] || [ "$v" -lt "$fastest" ]; then fastest=$v; fi
      v=${cpu[$p]}
      if [ -z "$fastest_cpu" ] || [ "$v" -lt "$fastest_cpu" ]; then fastest_cpu=$v; fi
    done
    cell() { if [ -n "${ms[$1]:-}" ]; then echo "${ms[$1]} / ${cpu[$1]} / ${mb[$1]}"; else echo "-"; fi; }
    ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN{ if (a>0 && b>0) printf "%.2f", a/b; else print "n/a"}'; }
    row="| ${from^^}->${to^^}${resize:+ resize $resize} | $(cell "kestrello ours") | $(cell "floor ours") |"
    for p in "${PEERS[@]}"; do row+=" $(cell "$p") |"; done
    row+=" $(ratio "${ms[kestrello ours]:-}" "$fastest") | $(ratio "${cpu[kestrello ours]:-}" "$fastest_cpu") |"
    if [ "$to" = png ]; then
      row+=" $(ratio "${mb[kestrello ours]:-}" "${mb[gm default]:-}") |"
    else
      row+=" - |"
    fi
    echo "$row"
    unset ms cpu mb
  done
done
echo
echo "per file: wall ms / CPU ms (user + system, all threads and processes) / MB written;"
echo "'-': no such setting, or the tool failed"

# Memory: the same pass over one file and over many copies of the last corpus's files
# (KESTRELLO_BENCH_RSS_FILES, default 24).
mkdir -p "$WORK/one" "$WORK/many"
ls "$CORPUS/bmp"/*.bmp | head -1 | xargs -I{} cp {} "$WORK/one/"
i=0
while [ "$i" -lt "${KESTRELLO_BENCH_RSS_FILES:-24}" ]; do
  for f in "$CORPUS/bmp"/*.bmp; do
    if [ "$i" -lt "${KESTRELLO_BENCH_RSS_FILES:-24}" ]; then
      cp "$f" "$WORK/many/$(printf 'copy%04d' "$i").bmp"
    fi
    i=$((i + 1))
  done
done
for to in jpg png; do
  for set in one many; do
    OUT=$WORK/out-rss; rm -rf "$OUT"; mkdir -p "$OUT"
    /usr/bin/time -v "$KC" -i "$WORK/$set" -f bmp -o "$OUT" -t "$to" --keep --no-progress \
      2>"$WORK/rss.txt" >/dev/null
    n=$(ls "$WORK/$set" | wc -l)
    echo "max RSS, BMP->${to^^} over $n files of ${CORPUS##*corpus-}: $(awk -F': ' '/Maximum resident/{print $2}' "$WORK/rss.txt") KB"
  done
done
[ -z "${KESTRELLO_BENCH_KEEP:-}" ] && rm -rf "$WORK"
exit 0
