#!/usr/bin/env bash
# Pictures under a 512 MB address-space limit: the software OpenGL driver is kept within it (its
# drawing threads and the allocator's arenas are bounded by the limit), so render and the demo draw;
# under a limit too small for the driver, render fails with one line and writes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
FIXTURES="$2"
skip_without_address_limit "${3:-}"
MM="$BIN/modelmanager"

"$FIXTURES" "$WORK/fixtures" >/dev/null || fail "fixtures"
"$MM" convert -q "$WORK/fixtures/textured_png_b102.mod" "$WORK/model.glb" || fail "convert"
"$MM" convert -q "$WORK/fixtures/large_group_b102.mod" "$WORK/large.glb" || fail "convert of the large model"
# The driver's own choices, not the environment of whoever runs the test, are what is tested.
unset LP_NUM_THREADS MALLOC_ARENA_MAX

# limited KILOBYTES ARGS...: modelmanager under the limit; its exit code, 124 on a hang.
limited() {
    local limit="$1"
    shift
    (ulimit -v "$limit" && timeout 120 "$MM" "$@")
}

for model in model large; do
    limited 524288 render "$WORK/$model.glb" "$WORK/$model.png" --size 640x480 2>"$WORK/err" ||
        fail "render of $model.glb under 512 MB: exit $?: $(head -c 300 "$WORK/err")"
    head -c 24 "$WORK/$model.png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e47.*00000280000001e0" ||
        fail "render of $model.glb under 512 MB must write a 640 x 480 PNG"
done

limited 524288 demo --workspace "$WORK/workspace" >"$WORK/demo.log" 2>&1 ||
    fail "demo under 512 MB: exit $?: $(tail -5 "$WORK/demo.log")"
pictures=("$WORK/workspace/pictures/"*.png)
[ -s "${pictures[0]}" ] || fail "the demo under 512 MB drew no pictures"
for picture in "${pictures[@]}"; do
    head -c 8 "$picture" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e470d0a1a0a" || fail "$picture is no PNG"
done

# 256 MB leave the program room to start but not the driver: one line, exit 1, no picture.
limited 262144 render "$WORK/model.glb" "$WORK/small.png" >/dev/null 2>"$WORK/err"
code=$?
[ $code -eq 1 ] || fail "render under 256 MB: exit $code, expected 1: $(head -c 300 "$WORK/err")"
[ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "render under 256 MB: expected one line, got: $(head -c 600 "$WORK/err")"
grep -q "no OpenGL context: the address-space limit" "$WORK/err" || fail "render under 256 MB: $(cat "$WORK/err")"
left="$(compgen -G "$WORK/small*")" && fail "a failed render left $left"
exit 0
