#!/usr/bin/env bash
# Hostile inputs and targets of modelmanager: every one is refused with one line on stderr, under a
# 512 MB address-space limit (unless the build's sanitizers reserve their own address space), in
# bounded time, and leaves nothing at or beside the target.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
MAKE_INPUTS="$2"
MAKE_FIXTURES="$3"
LIMIT="${4:-limit}"
MM="$BIN/modelmanager"

mkdir -p "$WORK/in/deep-settings" "$WORK/out" "$WORK/fixtures"
"$MAKE_INPUTS" "$WORK/in" || fail "hostile inputs"
"$MAKE_FIXTURES" "$WORK/fixtures" || fail "fixtures"
good="$WORK/fixtures/untextured_a103.mod"

# Runs modelmanager with the limits; the exit code is its own, 124 on a hang.
limited() {
    if [ "$LIMIT" = limit ]; then
        (ulimit -v 524288; timeout 60 "$MM" "$@")
    else
        timeout 120 "$MM" "$@"
    fi
}
# refused CODE WHAT ARGS...: exit CODE, exactly one line on stderr, nothing in the output folder.
refused() {
    local code="$1" what="$2"
    shift 2
    limited "$@" >/dev/null 2>"$WORK/err"
    local got=$?
    [ "$got" -eq "$code" ] || fail "$what: exit $got, expected $code: $(head -c 300 "$WORK/err")"
    [ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "$what: expected one line on stderr, got: $(head -c 600 "$WORK/err")"
    [ -z "$(ls -A "$WORK/out")" ] || fail "$what: left $(ls -A "$WORK/out")"
}

for input in "$WORK"/in/*.mod; do
    name="$(basename "$input")"
    refused 1 "convert $name" convert "$input" "$WORK/out/x.glb"
    refused 1 "inspect $name" inspect "$input"
done
for input in "$WORK"/in/*.glb; do
    refused 1 "inspect $(basename "$input")" inspect "$input"
done
limited inspect "$WORK/in/shared-mesh.glb" 2>&1 | grep -q "once its shared meshes are expanded" ||
    fail "the shared meshes are not refused by their budget"
echo 'note "never runs"' > "$WORK/script.scn"
limited scenario "$WORK/script.scn" --workspace "$WORK/in/deep-settings" >/dev/null 2>"$WORK/err"
[ $? -eq 2 ] || fail "a workspace with deeply nested settings must exit 2: $(head -c 300 "$WORK/err")"
grep -q "nested deeper than" "$WORK/err" || fail "deep settings: $(head -c 300 "$WORK/err")"

# Inputs that are no regular files: a FIFO would block a reader for ever, /dev/zero reads as zeros.
mkfifo "$WORK/fifo.mod" "$WORK/fifo.glb" "$WORK/fifo.scn"
ln -s /dev/zero "$WORK/zero.mod"
refused 1 "convert of a FIFO" convert "$WORK/fifo.mod" "$WORK/out/x.glb"
refused 1 "inspect of a FIFO .mod" inspect "$WORK/fifo.mod"
refused 1 "inspect of a FIFO .glb" inspect "$WORK/fifo.glb"
refused 1 "convert of a link to /dev/zero" convert "$WORK/zero.mod" "$WORK/out/x.glb"
limited scenario "$WORK/fifo.scn" >/dev/null 2>"$WORK/err"
[ $? -eq 2 ] || fail "a FIFO as scenario must exit 2: $(cat "$WORK/err")"

# Targets that are no regular files are refused and stay what they were.
echo "victim" > "$WORK/victim"
ln -s "$WORK/victim" "$WORK/out/link.glb"
limited convert "$good" "$WORK/out/link.glb" 2>"$WORK/err"
[ $? -eq 1 ] || fail "a symbolic link as target must be refused"
[ -L "$WORK/out/link.glb" ] && [ "$(cat "$WORK/victim")" = victim ] || fail "the link or its file was changed"
rm "$WORK/out/link.glb"
mkfifo "$WORK/out/pipe.glb"
limited convert "$good" "$WORK/out/pipe.glb" 2>"$WORK/err"
[ $? -eq 1 ] && [ -p "$WORK/out/pipe.glb" ] || fail "a FIFO as target must be refused and kept"
rm "$WORK/out/pipe.glb"
if [ "$(id -u)" -eq 0 ]; then
    mknod "$WORK/out/null.glb" c 1 3
    limited convert "$good" "$WORK/out/null.glb" 2>"$WORK/err"
    [ $? -eq 1 ] && [ -c "$WORK/out/null.glb" ] || fail "a device node as target must be refused and kept"
    rm "$WORK/out/null.glb"
fi

# The output naming the input, by its own name or by a hard link, would destroy the model.
cp "$good" "$WORK/out/model.mod"
ln "$WORK/out/model.mod" "$WORK/out/model.glb"
for target in model.mod model.glb; do
    limited convert "$WORK/out/model.mod" "$WORK/out/$target" 2>"$WORK/err"
    [ $? -eq 1 ] || fail "convert onto its own input ($target) must be refused"
    grep -q "is the input file" "$WORK/err" || fail "convert onto its input: $(cat "$WORK/err")"
    cmp -s "$good" "$WORK/out/model.mod" || fail "the input was changed by convert onto $target"
done
rm "$WORK/out/model.mod" "$WORK/out/model.glb"

# A full disk: the write fails, nothing is left beside the target and an existing target stays.
echo "old glb" > "$WORK/out/kept.glb"
(ulimit -f 1; "$MM" convert "$good" "$WORK/out/kept.glb") 2>"$WORK/err"
[ $? -eq 1 ] || fail "a write past the file-size limit must exit 1: $(cat "$WORK/err")"
[ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "file-size limit: expected one line: $(cat "$WORK/err")"
[ "$(cat "$WORK/out/kept.glb")" = "old glb" ] || fail "the existing target was changed"
[ "$(ls -A "$WORK/out")" = kept.glb ] || fail "left beside the target: $(ls -A "$WORK/out")"
echo "hostile ok"
