#!/usr/bin/env bash
# Every scenario example of the documentation (the ```scn blocks of the README and docs/) runs against
# the real module and passes.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
ROOT="$2"
count=0
for doc in "$ROOT/README.md" "$ROOT"/docs/*.md; do
    awk -v out="$WORK/$(basename "$doc" .md)" '
        /^```scn$/ { n++; file = out "-" n ".scn"; inside = 1; next }
        /^```/ { inside = 0; next }
        inside { print > file }' "$doc"
done
for script in "$WORK"/*.scn; do
    [ -e "$script" ] || continue
    count=$((count + 1))
    if ! "$BIN/modelmanager" scenario "$script" > "$WORK/log" 2>&1; then
        echo "FAIL: the example $(basename "$script") does not pass:" >&2
        tail -5 "$WORK/log" >&2
        exit 1
    fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no scn example found" >&2; exit 1; }
echo "$count documentation example(s) pass"
