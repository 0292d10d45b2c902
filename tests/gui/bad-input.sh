#!/usr/bin/env bash
# The desktop program without what it needs: no display (one line naming xvfb-run, exit 2), a
# workspace that cannot be made (the message names the folder, exit 2), and a display that goes away
# while a person works (an exit with a message, not a crash, and a workspace that opens again with
# everything it held).
# Usage: bad-input.sh MODELMANAGER
set -uo pipefail
mm="$1"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed" >&2; exit 77; }
out="$(mktemp -d)"
trap 'kill $server $pid 2>/dev/null; rm -rf "$out"' EXIT
server="" pid=""
fail() { echo "$*"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$mm" gui >"$out/none.out" 2>"$out/none.err"
rc=$?
[ $rc = 2 ] || fail "without a display the exit code is $rc, not 2"
[ "$(wc -l <"$out/none.err")" = 1 ] && grep -q "xvfb-run" "$out/none.err" && grep -q "modelmanager demo" "$out/none.err" ||
    fail "without a display the message is not one line naming xvfb-run and the demo: $(cat "$out/none.err")"

fifo="$out/fifo"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
read -r number <"$fifo"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

touch "$out/a-file"
"$mm" gui --workspace "$out/a-file/workspace" >"$out/unwritable.out" 2>"$out/unwritable.err"
rc=$?
[ $rc = 2 ] || fail "with a workspace that cannot be made the exit code is $rc, not 2"
grep -q "$out/a-file/workspace" "$out/unwritable.err" || fail "the message does not name the folder: $(cat "$out/unwritable.err")"

"$mm" gui --workspace "$out/workspace" >"$out/lost.out" 2>"$out/lost.err" &
pid=$!
for _ in $(seq 600); do
    grep -q '^ready view' "$out/lost.out" && break
    kill -0 $pid 2>/dev/null || fail "the program ended before it was ready: $(cat "$out/lost.out" "$out/lost.err")"
    sleep 0.1
done
grep -q '^ready view' "$out/lost.out" || fail "the program never became ready"
kill $server
wait $server 2>/dev/null
server=""
wait $pid
rc=$?
pid=""
[ $rc -ge 1 ] && [ $rc -lt 128 ] || fail "when the display went away the exit code was $rc (a crash or a hang)"
[ -s "$out/lost.err" ] || fail "when the display went away nothing was said"

cat >"$out/check.scn" <<'SCN'
module load
command "ModelManager"
expect item "建筑/住宅" "砖房" picture model
expect item "植物/乔木" "行道树" picture model
expect item "城市家具/路灯" "路灯" picture model
SCN
"$mm" scenario "$out/check.scn" --workspace "$out/workspace" >"$out/check.out" 2>&1 ||
    fail "the workspace does not open again with its items: $(tail -3 "$out/check.out")"
echo "passed"
