#!/usr/bin/env bash
# modelmanager's command line: exit codes, the one-line error, no output left by a failed convert.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
FIXTURES="$2"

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

# Usage errors exit 2 whatever the kind of mistake; --version and --help exit 0.
for args in "convert" "convert a b c" "bogus" "inspect" "render only-one" "--no-such-flag"; do
    # shellcheck disable=SC2086
    "$BIN/modelmanager" $args >/dev/null 2>&1
    [ $? -eq 2 ] || fail "usage error '$args' must exit 2"
done
"$BIN/modelmanager" --version > "$WORK/out" || fail "--version"
grep -q "^modelmanager [0-9]" "$WORK/out" || fail "--version prints: $(cat "$WORK/out")"

# Files that are no model file, and files that cannot be read, are named with what they are.
echo "just some notes" > "$WORK/notes.mod"
check_error() { # what, expected text, command...
    local what="$1" expected="$2"
    shift 2
    "$@" >/dev/null 2>"$WORK/err" && fail "$what must fail"
    grep -q "$expected" "$WORK/err" || fail "$what: expected '$expected' in: $(cat "$WORK/err")"
}
check_error "a text file as .mod" "not a .mod model file: it is a text file" \
    "$BIN/modelmanager" convert "$WORK/notes.mod" "$WORK/x.glb"
check_error "a glb as .mod" "it is a binary glTF file" "$BIN/modelmanager" convert "$WORK/good.glb" "$WORK/x.glb"
check_error "inspect of a missing glb" "no such file" "$BIN/modelmanager" inspect "$WORK/missing.glb"
mkdir -p "$WORK/folder.glb"
check_error "inspect of a folder" "folder" "$BIN/modelmanager" inspect "$WORK/folder.glb"
check_error "a missing scenario" "cannot read the scenario .*: no such file" \
    "$BIN/modelmanager" scenario "$WORK/missing.scn"

# inspect names the .mod format and version, and the glb's picture formats.
"$BIN/modelmanager" inspect "$good" | grep -q "^model file format B, version 102" || fail "inspect .mod format"
"$BIN/modelmanager" inspect "$WORK/legacy_a100.mod" | grep -q "^model file format A, version 100" ||
    fail "inspect legacy .mod format"
"$BIN/modelmanager" convert "$WORK/textured_jpg_a103.mod" "$WORK/jpg.glb" 2>/dev/null || fail "convert textured"
"$BIN/modelmanager" inspect "$WORK/jpg.glb" | grep -q "^images 3  JPEG 3" || fail "inspect glb image formats"

# A texture that cannot be found: the conversion succeeds with one warning per texture, -q silences it.
mkdir -p "$WORK/alone"
cp "$WORK/textured_png_b102.mod" "$WORK/alone/"
(cd / && "$BIN/modelmanager" convert "$WORK/alone/textured_png_b102.mod" "$WORK/alone/out.glb" 2>"$WORK/err") ||
    fail "a missing texture must not fail the conversion"
[ "$(grep -c "warning: .*texture bricks.png not found" "$WORK/err")" -eq 1 ] ||
    fail "expected one warning for the missing texture, got: $(cat "$WORK/err")"
(cd / && "$BIN/modelmanager" convert -q "$WORK/alone/textured_png_b102.mod" "$WORK/alone/out.glb" 2>"$WORK/err") ||
    fail "convert -q"
[ ! -s "$WORK/err" ] || fail "-q must silence warnings: $(cat "$WORK/err")"

# render: a picture of the given size; a bad size is a usage error.
"$BIN/modelmanager" render "$WORK/jpg.glb" "$WORK/jpg.png" --size 160x120 || fail "render"
head -c 24 "$WORK/jpg.png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e47.*000000a000000078" ||
    fail "render must write a 160 x 120 PNG"
for size in 160by120 0x120 160x99999; do
    "$BIN/modelmanager" render "$WORK/jpg.glb" "$WORK/bad.png" --size "$size" 2>/dev/null
    [ $? -eq 2 ] || fail "--size $size must exit 2"
done
cp "$WORK/notes.mod" "$WORK/notes.glb"
check_error "render of a text file" "notes.glb: not a binary glTF file" \
    "$BIN/modelmanager" render "$WORK/notes.glb" "$WORK/bad.png"
[ ! -e "$WORK/bad.png" ] || fail "a failed render left a picture"

"$BIN/modelmanager" --help > "$WORK/out"
for command in convert inspect version render; do
    grep -q "$command" "$WORK/out" || fail "--help does not list $command"
done
echo "cli ok"
