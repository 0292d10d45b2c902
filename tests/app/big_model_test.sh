#!/usr/bin/env bash
# A glb of 2,000,000 triangles without shared meshes (36 MB) is inspected and rendered within 512 MB of
# address space: the budget of shared meshes does not apply to a model that draws each mesh once.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
MAKE_FIXTURES="$2"
skip_without_address_limit "${3:-}"
MM="$BIN/modelmanager"

"$MAKE_FIXTURES" --large "$WORK" || fail "the large fixture"
"$MM" convert "$WORK/large_grid_a103.mod" "$WORK/large.glb" >/dev/null || fail "convert the large grid"
size=$(stat -c %s "$WORK/large.glb")
[ "$size" -gt 30000000 ] || fail "the large glb holds only $size bytes"

# The program bounds the GL driver's threads and the allocator's arenas by the limit itself.
limited() { (ulimit -v 524288; unset LP_NUM_THREADS MALLOC_ARENA_MAX; timeout 120 "$MM" "$@"); }

limited inspect "$WORK/large.glb" >"$WORK/summary" 2>"$WORK/err" || fail "inspect: $(head -c 400 "$WORK/err")"
grep -q "triangles 2000000$" "$WORK/summary" || fail "inspect: $(cat "$WORK/summary")"
limited render "$WORK/large.glb" "$WORK/large.png" --size 320x240 2>"$WORK/err" ||
    fail "render: $(head -c 400 "$WORK/err")"
[ -s "$WORK/large.png" ] || fail "render wrote no picture"

# The same model under a budget smaller than one copy of its meshes is still read: nothing is shared.
KVTESSA_MAX_MODEL_MB=1 limited inspect "$WORK/large.glb" >/dev/null 2>"$WORK/err" ||
    fail "inspect under a 1 MB budget: $(head -c 400 "$WORK/err")"
echo "big model: inspected and rendered within 512 MB"
