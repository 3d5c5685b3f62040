#!/bin/bash
# A long pass and fifteen short ones writing into one output folder at once, over
# screenshots three days old, with another user's file of the temporary pattern there:
# does every pass finish cleanly with every picture made, and does that file stay?
#
#   bench/convert/shared_folder.sh KESTRELLO_CONVERT BENCH_CORPUS WORK [RUNS]
set -u
KC=$1 CORPUS_TOOL=$2 WORK=$3 RUNS=${4:-5}
LONG=60 SHORT=15 EACH=2
rm -rf "$WORK" && mkdir -p "$WORK"
"$CORPUS_TOOL" "$WORK/corpus" "$LONG" flat 1280x720
clean=0
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/in" "$WORK/out" "$WORK/log" && mkdir -p "$WORK/in/long" "$WORK/out" "$WORK/log"
  cp "$WORK"/corpus/bmp/*.bmp "$WORK/in/long/"
  for s in $(seq "$SHORT"); do
    mkdir -p "$WORK/in/s$s"
    for i in $(seq 0 $((EACH - 1))); do
      cp "$WORK/corpus/bmp/shot000$i.bmp" "$WORK/in/s$s/s${s}_shot$i.bmp"
    done
  done
  touch -d '3 days ago' "$WORK"/in/*/*.bmp
  theirs="$WORK/out/.theirs.png.kestrello-Ab12Cd"
  echo "another user's" >"$theirs" && touch -d '3 days ago' "$theirs" && chown nobody "$theirs"
  "$KC" -i "$WORK/in/long" -o "$WORK/out" -t png -j 2 --no-progress \
    >"$WORK/log/long.out" 2>&1 &
  pids=($!)
  for s in $(seq "$SHORT"); do
    sleep 0.1
    "$KC" -i "$WORK/in/s$s" -o "$WORK/out" -t png -j 1 --no-progress \
      >"$WORK/log/s$s.out" 2>&1 &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
  made=$(find "$WORK/out" -maxdepth 1 -name '*.png' ! -name '.*' | wc -l)
  left=$(find "$WORK/in" -name '*.bmp' | wc -l)
  stays=no; [ -f "$theirs" ] && stays=yes
  temps=$(find "$WORK/out" -maxdepth 1 -name '.*kestrello-*' ! -name '.theirs*' | wc -l)
  echo "run $run: passes failed $failed of $((SHORT + 1)), pictures $made of $((LONG + SHORT * EACH)), screenshots left $left, temporaries left $temps, another user's file stays: $stays"
  grep -h "kestrello-convert:" "$WORK"/log/*.out | head -3
  [ "$failed" -eq 0 ] && [ "$made" -eq $((LONG + SHORT * EACH)) ] && [ "$stays" = yes ] && clean=$((clean + 1))
done
echo "$clean of $RUNS runs clean"
rm -rf "$WORK"
