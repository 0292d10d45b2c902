#!/usr/bin/env bash
# modelmanager's command line: exit codes, the one-line error, no output left by a failed convert.
set -u
BIN="$1"
FIXTURES="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$FIXTURES" "$WORK" || fail "fixtures"
good="$WORK/untextured_b102.mod"

"$BIN/modelmanager" convert "$good" "$WORK/good.glb" 2>"$WORK/err" || fail "convert of a good file: $(cat "$WORK/err")"
[ -s "$WORK/good.glb" ] || fail "no glb written"

head -c 300 "$good" > "$WORK/cut.mod"
"$BIN/modelmanager" convert "$WORK/cut.mod" "$WORK/cut.glb" 2>"$WORK/err"
[ $? -eq 1 ] || fail "a truncated file must exit 1"
[ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "expected one line on stderr, got: $(cat "$WORK/err")"
grep -q "cut.mod" "$WORK/err" || fail "the error line must name the file: $(cat "$WORK/err")"
[ ! -e "$WORK/cut.glb" ] || fail "a failed conversion left its output"
ls "$WORK" | grep -q '\.tmp' && fail "a temporary file was left behind"

"$BIN/modelmanager" convert "$WORK/missing.mod" "$WORK/x.glb" 2>/dev/null
[ $? -eq 1 ] || fail "a missing file must exit 1"

"$BIN/modelmanager" inspect "$good" > "$WORK/out" || fail "inspect .mod"
grep -q "material group" "$WORK/out" || fail "inspect .mod shows no material group"
grep -q "triangles 400" "$WORK/out" || fail "inspect .mod totals: $(tail -5 "$WORK/out")"
"$BIN/modelmanager" inspect "$WORK/good.glb" > "$WORK/out" || fail "inspect .glb"
grep -q "^materials 3" "$WORK/out" || fail "inspect .glb materials: $(cat "$WORK/out")"
grep -q "triangles 400" "$WORK/out" || fail "inspect .glb triangles: $(cat "$WORK/out")"
"$BIN/modelmanager" inspect "$WORK/cut.mod" >/dev/null 2>&1 && fail "inspect of a truncated file must fail"

"$BIN/modelmanager" --help > "$WORK/out"
for command in convert inspect version; do
    grep -q "$command" "$WORK/out" || fail "--help does not list $command"
done
echo "cli ok"
