#!/usr/bin/env bash
# Makes the README's pictures of "modelmanager gui": docs/gui.png (the library window beside the view
# with placed and selected models) and docs/gui-insert.png (an insertion under way: its panel and
# tip). Each plays a script of docs/ in the program on a display of its own, keeps the program open
# and takes a picture of the screen.
# Usage: docs/screenshot.sh [BUILD_DIR] [OUT_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs}"
if [ -z "${KV_SCREENSHOT_DISPLAY:-}" ]; then
    exec env KV_SCREENSHOT_DISPLAY=1 "$root/tests/gui/with-display.sh" "$0" "$build" "$out"
fi

# One picture of the program playing SCRIPT, kept open for a person, into PICTURE.
picture() {
    local script="$1" picture="$2" workspace pid
    workspace="$(mktemp -d)"
    mkdir -p "$workspace/samples"
    cp "$build/Data/samples/house.mod" "$workspace/samples/砖房.mod"
    cp "$build/Data/samples/tree.mod" "$workspace/samples/行道树.mod"
    cp "$build/Data/samples/lamp_post.mod" "$workspace/samples/路灯.mod"
    cp "$build/Data/samples/house_bricks.png" "$workspace/samples/"
    cp "$build/Data/demo/hill.txt" "$workspace/"
    "$build/bin/modelmanager" gui --workspace "$workspace" --play "$script" --stay >"$workspace/log" 2>&1 &
    pid=$!
    for _ in $(seq 900); do
        grep -q '^ready view' "$workspace/log" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q '^ready view' "$workspace/log"; then
        kill $pid 2>/dev/null || true
        cat "$workspace/log"
        return 1
    fi
    sleep 1
    # The screen without its empty border: the windows and what lies between them.
    import -window root "$workspace/screen.png"
    convert "$workspace/screen.png" -trim +repage "$picture.tmp.png"
    mv "$picture.tmp.png" "$picture"
    kill -TERM $pid
    wait $pid || true
    rm -rf "$workspace"
    echo "wrote $picture"
}

picture "$root/docs/screenshot.scn" "$out/gui.png"
picture "$root/docs/screenshot-insert.scn" "$out/gui-insert.png"
