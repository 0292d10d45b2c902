#!/usr/bin/env bash
# Optional check: Blender's bundled glTF importer reads the glTF 2.0 files that `modelmanager convert
# --gltf2` writes, with the triangle count and the bounding box that `modelmanager inspect` reports
# for the glTF 1.0 file of the same model. Exit 77 (skipped) when blender is not installed.
#   blender_check.sh MODELMANAGER MAKE_EXTERNAL_FIXTURES
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MODELMANAGER="${1:?usage: blender_check.sh MODELMANAGER MAKE_EXTERNAL_FIXTURES}"
FIXTURES="${2:?usage: blender_check.sh MODELMANAGER MAKE_EXTERNAL_FIXTURES}"

if ! command -v blender >/dev/null 2>&1; then
    echo "skipped: blender is not installed (this check is optional)"
    exit 77
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$FIXTURES" "$WORK" >/dev/null

status=0
for name in untextured_b102 untextured_a103 nested_b101 legacy_a102 textured_tif_b102 large_group_b102; do
    mod="$WORK/$name.mod"
    "$MODELMANAGER" convert -q "$mod" "$WORK/$name.glb"
    "$MODELMANAGER" convert -q --gltf2 "$mod" "$WORK/$name.gltf2.glb"
    "$MODELMANAGER" inspect "$WORK/$name.glb" >"$WORK/$name.inspect"
    if ! blender -b --factory-startup --python-exit-code 1 --python "$HERE/blender_import.py" -- \
        "$WORK/$name.gltf2.glb" "$WORK/$name.json" >"$WORK/$name.blender.log" 2>&1; then
        echo "blender check: $name: the import failed" >&2
        tail -20 "$WORK/$name.blender.log" >&2
        status=1
        continue
    fi
    # inspect prints "... triangles N" and "extent (z-up) min X Y Z  max X Y Z" to three decimals;
    # Blender turns glTF's y-up back to z-up on import.
    python3 - "$name" "$WORK/$name.inspect" "$WORK/$name.json" <<'PY' || status=1
import json, re, sys
name, inspect, imported = sys.argv[1], open(sys.argv[2]).read(), json.load(open(sys.argv[3]))
triangles = int(re.search(r"triangles (\d+)", inspect).group(1))
box = [float(v) for v in re.search(r"extent \(z-up\) min (\S+) (\S+) (\S+)\s+max (\S+) (\S+) (\S+)", inspect).groups()]
got = imported["min"] + imported["max"]
ok = imported["triangles"] == triangles and all(abs(a - b) <= 1e-3 * (1 + abs(a)) for a, b in zip(box, got))
print(f"blender check: {name}: triangles {imported['triangles']} (glTF 1.0: {triangles}), "
      f"box {[round(v, 3) for v in got]} (glTF 1.0: {box}): {'ok' if ok else 'DIFFERENT'}")
sys.exit(0 if ok else 1)
PY
done
exit $status
