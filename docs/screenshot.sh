#!/usr/bin/env bash
# Makes docs/gui.png, the README's picture of "modelmanager gui": plays docs/screenshot.scn in the
# program on a display of its own, keeps it open, and takes a picture of the screen.
# Usage: docs/screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
picture="${2:-$root/docs/gui.png}"
if [ -z "${KV_SCREENSHOT_DISPLAY:-}" ]; then
    exec env KV_SCREENSHOT_DISPLAY=1 "$root/tests/gui/with-display.sh" "$0" "$build" "$picture"
fi
workspace="$(mktemp -d)"
trap 'kill $pid 2>/dev/null; rm -rf "$workspace"' EXIT
mkdir -p "$workspace/samples"
cp "$build/Data/samples/house.mod" "$workspace/samples/砖房.lmm"
cp "$build/Data/samples/tree.mod" "$workspace/samples/行道树.lmm"
cp "$build/Data/samples/lamp_post.mod" "$workspace/samples/路灯.lmm"
cp "$build/Data/samples/house_bricks.png" "$workspace/samples/"
cp "$build/Data/demo/hill.txt" "$workspace/"
"$build/bin/modelmanager" gui --workspace "$workspace" --play "$root/docs/screenshot.scn" --stay \
    >"$workspace/log" 2>&1 &
pid=$!
for _ in $(seq 900); do
    grep -q '^ready view' "$workspace/log" && break
    kill -0 $pid 2>/dev/null || { cat "$workspace/log"; exit 1; }
    sleep 0.1
done
grep -q '^ready view' "$workspace/log" || { cat "$workspace/log"; exit 1; }
sleep 1
import -window root "$picture.tmp.png"
mv "$picture.tmp.png" "$picture"
kill -TERM $pid
wait $pid || true
echo "wrote $picture"
