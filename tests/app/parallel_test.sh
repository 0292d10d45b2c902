#!/usr/bin/env bash
# Eight large conversions in parallel processes give the same bytes as the same conversions one
# after another: the processes share nothing but the temporary folder of their pictures.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
MAKE_INPUTS="$2"
mkdir -p "$WORK/in" "$WORK/one" "$WORK/eight" "$WORK/tmp"
export TMPDIR="$WORK/tmp"
"$MAKE_INPUTS" --large "$WORK/in" || fail "large models"

inputs=()
for i in 1 2 3 4; do inputs+=(large_b102 large_a103); done
for i in "${!inputs[@]}"; do
    "$BIN/modelmanager" convert "$WORK/in/${inputs[$i]}.mod" "$WORK/one/$i.glb" || fail "convert $i alone"
done
pids=()
for i in "${!inputs[@]}"; do
    "$BIN/modelmanager" convert "$WORK/in/${inputs[$i]}.mod" "$WORK/eight/$i.glb" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || fail "a parallel conversion failed"
done
for i in "${!inputs[@]}"; do
    cmp -s "$WORK/one/$i.glb" "$WORK/eight/$i.glb" || fail "conversion $i differs when run in parallel"
done
[ "$(ls "$WORK/eight" | wc -l)" -eq 8 ] || fail "left beside the outputs: $(ls "$WORK/eight")"
echo "parallel ok: $(stat -c %s "$WORK/one/0.glb") and $(stat -c %s "$WORK/one/1.glb") bytes"
