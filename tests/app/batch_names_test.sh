#!/usr/bin/env bash
# modelmanager convert --out-dir: the output names of inputs with no stem, several dots or no
# extension, and no temporary file left behind by a conversion killed before its rename, also where
# outputs go through named temporaries (SHIM: a preload library that takes away unnamed files).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
FIXTURES="$2"
SHIM="$3"

"$FIXTURES" "$WORK" || fail "fixtures"
good="$WORK/untextured_b102.mod"

# A name that starts with its only dot is all stem: ".mod" becomes ".mod.glb", never ".glb", which
# would be a hidden file named only by its extension.
mkdir -p "$WORK/names/a" "$WORK/names/b" "$WORK/names/c" "$WORK/names/d"
cp "$good" "$WORK/names/a/.mod"
cp "$good" "$WORK/names/b/tree.v2.mod"
cp "$good" "$WORK/names/c/plain"
cp "$good" "$WORK/names/d/.hidden.MOD"
"$BIN/modelmanager" convert "$WORK/names/a/.mod" "$WORK/names/b/tree.v2.mod" "$WORK/names/c/plain" \
    "$WORK/names/d/.hidden.MOD" --out-dir "$WORK/named" > "$WORK/lines" 2>"$WORK/err" ||
    fail "converting the named files: $(cat "$WORK/lines" "$WORK/err")"
for pair in ".mod:.mod.glb" "tree.v2.mod:tree.v2.glb" "plain:plain.glb" ".hidden.MOD:.hidden.glb"; do
    input="${pair%%:*}"
    output="${pair#*:}"
    grep -qF -- "/$input -> $WORK/named/$output" "$WORK/lines" || fail "$input must become $output: $(cat "$WORK/lines")"
    [ -s "$WORK/named/$output" ] || fail "no $output written"
done
[ ! -e "$WORK/named/.glb" ] || fail "an input named only .mod became .glb"
[ "$(ls -A "$WORK/named" | wc -l)" -eq 4 ] || fail "unexpected files: $(ls -A "$WORK/named")"

# The shim at work: a single conversion killed as it syncs leaves its named temporary, since no
# batch runs to clear it. This is what the batch below must not leave.
mkdir -p "$WORK/single"
KV_SHIM_DIE_AT_SYNC=1 LD_PRELOAD="$SHIM" "$BIN/modelmanager" convert "$good" "$WORK/single/one.glb" \
    > /dev/null 2>&1 && fail "a conversion killed at its sync must not succeed"
ls -A "$WORK/single" | grep -q '^one\.glb\.tmp' || fail "the shim left no named temporary: $(ls -A "$WORK/single")"

# A batch whose conversions are killed before their rename: each file fails with the signal, and
# neither an output nor a temporary stays in the folder.
mkdir -p "$WORK/killed"
KV_SHIM_DIE_AT_SYNC=1 LD_PRELOAD="$SHIM" "$BIN/modelmanager" convert "$good" "$WORK/untextured_a103.mod" \
    --out-dir "$WORK/killed" --jobs 2 > "$WORK/lines" 2>"$WORK/err"
[ $? -eq 1 ] || fail "a batch of killed conversions must exit 1"
[ "$(grep -c '^failed .*signal 9' "$WORK/lines")" -eq 2 ] || fail "failure lines: $(cat "$WORK/lines" "$WORK/err")"
[ -z "$(ls -A "$WORK/killed")" ] || fail "a killed conversion left files: $(ls -A "$WORK/killed")"

# Through named temporaries a batch still converts: the shim only takes away unnamed files here.
LD_PRELOAD="$SHIM" "$BIN/modelmanager" convert "$good" --out-dir "$WORK/fallback" > /dev/null 2>"$WORK/err" ||
    fail "a batch through named temporaries: $(cat "$WORK/err")"
[ "$(ls -A "$WORK/fallback")" = "untextured_b102.glb" ] || fail "fallback folder: $(ls -A "$WORK/fallback")"
echo "batch names ok"
