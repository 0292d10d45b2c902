#!/usr/bin/env bash
# modelmanager render of the 2,000,000-triangle grid against the same grid with 1,000,000 triangles
# (format A version 103, nothing shared), whole processes paired run by run with farm-bench, and the
# 2,000,000-triangle picture within a 512 MB address-space limit. Usage: bench/render_large.sh BUILD
set -euo pipefail
BUILD="${1:-build}"
MM="$BUILD/bin/modelmanager"
models="$("$BUILD/bin/bench_models")"
folder="$(dirname "$(echo "$models" | head -n1)")"
for size in 1M 2M; do
    [ -f "$folder/grid_a103_$size.glb" ] || "$MM" convert "$folder/grid_a103_$size.mod" "$folder/grid_a103_$size.glb"
done
picture="$(mktemp --suffix=.png)"
trap 'rm -f "$picture"' EXIT
echo "2,000,000 triangles (A) against 1,000,000 (B), 1280x720:"
farm-bench -n 5 --timeout 300 --vs "$MM render $folder/grid_a103_1M.glb $picture --size 1280x720" -- \
    "$MM" render "$folder/grid_a103_2M.glb" "$picture" --size 1280x720
echo "the 2,000,000-triangle picture under ulimit -v 524288:"
(ulimit -v 524288 && "$MM" render "$folder/grid_a103_2M.glb" "$picture" --size 1280x720 && echo "  drawn")
