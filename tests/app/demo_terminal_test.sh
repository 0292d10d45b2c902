#!/usr/bin/env bash
# The demo on a terminal: the commit's progress bar ends at 100 % on its line before the account goes
# on (a bar cleared at its last poll showed 99 % or less, though the commit had finished).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$1"
command -v script >/dev/null || { echo "skipped: no script(1) to give the demo a terminal"; exit 77; }
script -qec "$BIN/modelmanager demo --workspace $WORK/ws" "$WORK/terminal" >/dev/null 2>&1 ||
    fail "the demo failed on a terminal: $(tail -c 600 "$WORK/terminal")"
# The bar's frames follow each other after carriage returns; the last one before the line ends.
last="$(tr '\r' '\n' <"$WORK/terminal" | grep -a '入库 *\[' | tail -n 1)"
[ -n "$last" ] || fail "no commit bar on the terminal"
case "$last" in
*"[########################################] 100%"*) ;;
*) fail "the commit bar ended at: $last" ;;
esac
grep -aq "every step gave what it should" "$WORK/terminal" || fail "the demo's account did not end well"
echo "the commit bar ends at 100 %"
