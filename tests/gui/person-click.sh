#!/usr/bin/env bash
# A person's real X input in the live view (xdotool): during single-point insertion a click places
# the box under the pointer and Enter ends the insertion. Judged from the module's state (the
# program's log of what the person did) and from the view's pixels around the click.
# Usage: person-click.sh MODELMANAGER SETUP_SCRIPT (on a display: with-display.sh runs it)
set -euo pipefail
mm="$1"
setup="$2"
command -v xdotool >/dev/null 2>&1 || { echo "xdotool is not installed" >&2; exit 77; }
command -v import >/dev/null 2>&1 || { echo "ImageMagick is not installed" >&2; exit 77; }
out="$(mktemp -d)"
trap 'kill $pid 2>/dev/null; rm -rf "$out"' EXIT
"$mm" gui --play "$setup" --stay >"$out/log" 2>"$out/err" &
pid=$!
for _ in $(seq 600); do
    grep -q '^ready view' "$out/log" && break
    kill -0 $pid 2>/dev/null || { echo "the program ended before it was ready:"; cat "$out/log" "$out/err"; exit 1; }
    sleep 0.1
done
read -r _ _ x y width height < <(grep '^ready view' "$out/log")
[ "$width" = 800 ] && [ "$height" = 600 ] || { echo "the view is $width x $height, not the script's 800 x 600"; exit 1; }

# View pixel (620, 460) is the ground point (58.67, -42.67), clear of the insertion panel: the box goes
# there. The picture before is taken with the pointer (and the tip beside it) far away.
cx=$((x + 620)) cy=$((y + 460))
xdotool mousemove $((x + 150)) $((y + 520))
sleep 0.3
import -window root "$out/before.png"
xdotool mousemove $cx $cy
sleep 0.3
xdotool click 1
sleep 0.5
xdotool key Return
sleep 1.0
import -window root "$out/after.png"
kill -TERM $pid
wait $pid || { echo "the program did not end cleanly on SIGTERM:"; cat "$out/log" "$out/err"; exit 1; }
trap 'rm -rf "$out"' EXIT

grep -q '^  model placed ' "$out/log" || { echo "no model was placed:"; cat "$out/log" "$out/err"; exit 1; }
grep '^  model placed ' "$out/log"
placed=$(grep -c '^  model placed ' "$out/log")
[ "$placed" = 1 ] || { echo "$placed models placed, not one"; exit 1; }
grep -q '^  tip closed' "$out/log" || { echo "Enter did not end the insertion (the tip stays):"; cat "$out/log"; exit 1; }
python3 - "$out/log" <<'PY'
import re, sys
line = [l for l in open(sys.argv[1]) if l.startswith('  model placed ')][0]
x, y, z = map(float, re.search(r'at \(([-\d.]+), ([-\d.]+), ([-\d.]+)\)', line).groups())
# One pixel is 4/15 m: the pointer's ground point within two pixels.
if abs(x - 176 / 3) > 0.6 or abs(y + 128 / 3) > 0.6 or abs(z) > 1e-3:
    sys.exit(f"placed at ({x}, {y}, {z}), not under the pointer at (58.67, -42.67, 0)")
PY

# The pixels: around the click the view changed (the box is drawn there, 45 px across), far from it not.
region() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }
near="30x30+$((cx - 15))+$((cy - 15))"
far="40x40+$((x + 700))+$((y + 60))"
python3 - "$(region "$out/before.png" "$near")" "$(region "$out/after.png" "$near")" \
    "$(region "$out/before.png" "$far")" "$(region "$out/after.png" "$far")" <<'PY'
import sys
nb, na, fb, fa = map(float, sys.argv[1:])
if abs(na - nb) < 0.03:
    sys.exit(f"the view around the click did not change (mean {nb:.3f} -> {na:.3f})")
if abs(fa - fb) > 0.02:
    sys.exit(f"the view far from the click changed (mean {fb:.3f} -> {fa:.3f})")
print(f"around the click {nb:.3f} -> {na:.3f}, far from it {fb:.3f} -> {fa:.3f}")
PY
echo "passed"
