#!/usr/bin/env bash
# modelmanager convert on several threads and on many files: the same bytes whatever the thread count,
# and a batch with broken files among good ones (result lines, report, exit code, nothing left behind).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
FIXTURES="$2"

"$FIXTURES" "$WORK" || fail "fixtures"
mods=("$WORK"/*.mod)

for mod in "${mods[@]}"; do
    name="$(basename "${mod%.mod}")"
    for threads in 1 2 8; do
        "$BIN/modelmanager" convert --threads "$threads" "$mod" "$WORK/$name.$threads.glb" 2>"$WORK/err" ||
            fail "convert $name on $threads threads: $(cat "$WORK/err")"
    done
    cmp -s "$WORK/$name.1.glb" "$WORK/$name.2.glb" || fail "$name differs on 2 threads"
    cmp -s "$WORK/$name.1.glb" "$WORK/$name.8.glb" || fail "$name differs on 8 threads"
done

head -c 300 "$WORK/untextured_b102.mod" > "$WORK/cut.mod"
"$BIN/modelmanager" convert "${mods[@]}" "$WORK/cut.mod" "$WORK/missing.mod" --out-dir "$WORK/out" --jobs 3 \
    --report "$WORK/report.json" > "$WORK/lines" 2>"$WORK/err"
[ $? -eq 1 ] || fail "a batch with broken files must exit 1"
[ "$(grep -c '^ok ' "$WORK/lines")" -eq ${#mods[@]} ] || fail "result lines: $(cat "$WORK/lines")"
grep -q '^failed .*cut.mod: ' "$WORK/lines" || fail "no failure line for cut.mod: $(cat "$WORK/lines")"
grep -q '^failed .*missing.mod: ' "$WORK/lines" || fail "no failure line for missing.mod"
[ ! -e "$WORK/out/cut.glb" ] && [ ! -e "$WORK/out/missing.glb" ] || fail "a failed file left its output"
ls "$WORK/out" | grep -q '\.tmp' && fail "a temporary file was left behind"
for mod in "${mods[@]}"; do
    name="$(basename "${mod%.mod}")"
    cmp -s "$WORK/$name.1.glb" "$WORK/out/$name.glb" || fail "$name differs in the batch"
done

node - "$WORK/report.json" "${#mods[@]}" <<'JS' || fail "report: $(cat "$WORK/report.json")"
const assert = require("assert");
const files = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const good = Number(process.argv[3]);
assert.strictEqual(files.length, good + 2);
const keys = ["input", "output", "triangles_in", "triangles_out", "vertices_before_weld", "vertices_after_weld",
              "seconds", "error"];
for (const f of files) assert.deepStrictEqual(Object.keys(f), keys);
const ok = files.filter((f) => f.error === null);
assert.strictEqual(ok.length, good);
for (const f of ok) {
    assert(f.output.endsWith(".glb") && f.triangles_in > 0 && f.seconds >= 0, JSON.stringify(f));
    assert(0 < f.vertices_after_weld && f.vertices_after_weld <= f.vertices_before_weld, JSON.stringify(f));
}
const big = ok.find((f) => f.input.endsWith("large_group_b102.mod"));
assert.strictEqual(big.triangles_out, big.triangles_in);
const bad = files.filter((f) => f.error !== null);
assert.deepStrictEqual(bad.map((f) => f.input.split("/").pop()).sort(), ["cut.mod", "missing.mod"]);
for (const f of bad) assert(f.output === null && f.error.length > 0, JSON.stringify(f));
JS

"$BIN/modelmanager" convert "$WORK/untextured_b102.mod" "$WORK/untextured_a103.mod" --out-dir "$WORK/all" \
    > /dev/null 2>"$WORK/err" || fail "a batch of good files must exit 0: $(cat "$WORK/err")"
echo "batch ok"
