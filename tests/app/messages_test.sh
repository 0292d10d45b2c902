#!/usr/bin/env bash
# modelmanager's refusals: each says in one line what to do instead, and leaves every file as it was,
# above all an input that an output, the report or another output would have written over.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
FIXTURES="$2"
DESKTOP="${3:-0}"
MM="$BIN/modelmanager"

mkdir -p "$WORK/fixtures" "$WORK/run"
"$FIXTURES" "$WORK/fixtures" || fail "fixtures"
cd "$WORK/run" || fail "cd"
cp "$WORK/fixtures/untextured_a103.mod" m.mod
cp "$WORK/fixtures/untextured_b102.mod" n.mod
"$MM" convert m.mod m.glb 2>/dev/null || fail "convert of a good file"
mkdir -p folder d a b
cp m.mod d/x.mod
cp m.glb d/x.glb
cp m.mod a/x.mod
cp n.mod b/x.mod
ln m.glb link.png

# Every file below the run folder with its checksum: a refusal changes none and makes none.
snapshot() { find . -print0 | sort -z | xargs -0 md5sum 2>&1 | sed 's/^md5sum: //'; }

# arguments | exit code | stderr (the whole line, or the start of it)
cases=(
    "convert x.glb m.mod | 2 | modelmanager: convert takes IN.mod OUT.glb: the model file comes first (modelmanager convert m.mod x.glb)"
    "convert m.mod folder | 2 | modelmanager: folder is a folder; use --out-dir for a folder (modelmanager convert m.mod --out-dir folder)"
    "convert m.mod new/ | 2 | modelmanager: new/ is a folder; use --out-dir for a folder (modelmanager convert m.mod --out-dir new/)"
    "convert m.mod --report r.json | 2 | modelmanager: --report needs --out-dir: it lists the files of a batch"
    "convert m.mod out.glb --report r.json | 2 | modelmanager: --report needs --out-dir: it lists the files of a batch"
    "convert m.mod out.glb --jobs 2 | 2 | modelmanager: --jobs needs --out-dir"
    "convert m.mod --out-dir m.mod | 1 | modelmanager: cannot make the folder m.mod: it exists and is not a folder"
    "convert m.mod --out-dir no/such | 1 | modelmanager: cannot make the folder no/such: No such file or directory"
    "convert m.mod --out-dir o --report no/r.json | 1 | modelmanager: cannot write the report no/r.json: the folder no does not exist; nothing was converted"
    "convert m.mod --out-dir o --report m.mod/r.json | 1 | modelmanager: cannot write the report m.mod/r.json: m.mod is not a folder; nothing was converted"
    "convert m.mod --out-dir o --report o | 1 | modelmanager: cannot write the report o: it names a folder; nothing was converted"
    "convert m.mod --out-dir o --report folder | 1 | modelmanager: cannot write the report folder: it names a folder; nothing was converted"
    "convert m.mod n.mod --out-dir o --report n.mod | 1 | modelmanager: the input n.mod and the report n.mod are the same file; nothing was converted"
    "convert m.mod n.mod --out-dir o --report o/m.glb | 1 | modelmanager: the output of m.mod (o/m.glb) and the report o/m.glb are the same file; nothing was converted"
    "convert m.mod n.mod --out-dir . --report m.glb | 1 | modelmanager: the output of m.mod (./m.glb) and the report m.glb are the same file; nothing was converted"
    "convert d/x.mod d/x.glb --out-dir d | 1 | modelmanager: the input d/x.glb and the output of d/x.mod (d/x.glb) are the same file; nothing was converted"
    "convert d/x.mod d/./x.glb --out-dir a/../d | 1 | modelmanager: the input d/./x.glb and the output of d/x.mod (a/../d/x.glb) are the same file; nothing was converted"
    "convert a/x.mod b/x.mod --out-dir o | 1 | modelmanager: the output of a/x.mod (o/x.glb) and the output of b/x.mod (o/x.glb) are the same file; nothing was converted"
    "convert m.mod m.mod | 1 | modelmanager: cannot convert m.mod: m.mod is the input file; it is not overwritten"
    "render m.mod p.png | 2 | modelmanager render: m.mod is a model file; convert it first: modelmanager convert m.mod m.glb"
    "render m.glb p.gif | 2 | modelmanager render: cannot write p.gif: render writes PNG pictures (.png), or JPEG (.jpg), BMP (.bmp) or TIFF (.tif)"
    "render m.glb picture | 2 | modelmanager render: cannot write picture: render writes PNG pictures (.png)"
    "render m.glb m.glb | 2 | modelmanager render: cannot write m.glb: render writes PNG pictures (.png)"
    "render m.glb link.png | 1 | modelmanager render: link.png is the input file m.glb; it is not overwritten"
    "frobnicate | 2 | modelmanager: unknown command frobnicate; the commands are convert, demo, "
    "frobnicate --help | 2 | modelmanager: unknown command frobnicate;"
)
# The desktop program is a command only in a build that has it.
[ "$DESKTOP" = 1 ] || cases+=("gui | 2 | modelmanager: unknown command gui; the commands are convert, demo, ")

for row in "${cases[@]}"; do
    IFS='|' read -r args code expected <<< "$row"
    args="$(echo "$args" | xargs)"
    code="$(echo "$code" | xargs)"
    expected="${expected# }"
    before="$(snapshot)"
    # shellcheck disable=SC2086
    "$MM" $args >/dev/null 2>"$WORK/err"
    got=$?
    [ "$got" -eq "$code" ] || fail "'$args': exit $got, expected $code: $(cat "$WORK/err")"
    [ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "'$args': expected one line on stderr, got: $(cat "$WORK/err")"
    [ "$(head -c ${#expected} "$WORK/err")" = "$expected" ] ||
        fail "'$args': expected '$expected', got: $(cat "$WORK/err")"
    [ "$(snapshot)" = "$before" ] || fail "'$args' changed files: $(diff <(echo "$before") <(snapshot))"
done

# The program alone shows its help; the commands' descriptions read alike: each is an order that
# starts with a capital verb and has no full stop.
"$MM" > "$WORK/help" 2>"$WORK/err" || fail "modelmanager without a command must exit 0"
[ ! -s "$WORK/err" ] || fail "modelmanager without a command wrote on stderr: $(cat "$WORK/err")"
"$MM" --help | cmp -s - "$WORK/help" || fail "modelmanager alone and --help differ"
descriptions="$(sed -n '/^Subcommands:/,$p' "$WORK/help" | sed -n 's/^  [a-z]\+  \+//p')"
[ "$(echo "$descriptions" | wc -l)" -ge 6 ] || fail "--help lists too few commands: $(cat "$WORK/help")"
while read -r description; do
    case "$description" in
    *.) fail "description ends with a full stop: $description" ;;
    A\ * | An\ * | The\ * | One\ *) fail "description is no order: $description" ;;
    [A-Z][a-z]*\ *) ;;
    *) fail "description does not start with a capital word: $description" ;;
    esac
done <<< "$descriptions"
echo "messages ok: ${#cases[@]} refusals"
