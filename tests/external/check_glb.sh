#!/usr/bin/env bash
# External check: converts generated .mod fixtures with modelmanager, to glTF 1.0 and with --gltf2 to
# glTF 2.0, and passes every glb through public glTF tools (gltf-pipeline upgrades the version-1 file,
# gltf-validator checks the result; a version-2 file must pass without errors and without warnings).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?usage: check_glb.sh BUILD_DIR}" && pwd)"
TOOLS="$BUILD/npm-tools"
WORK="$BUILD/external-check"

if [ ! -f "$TOOLS/node_modules/gltf-validator/package.json" ] || ! cmp -s "$HERE/package.json" "$TOOLS/package.json"; then
    mkdir -p "$TOOLS"
    cp "$HERE/package.json" "$TOOLS/package.json"
    (cd "$TOOLS" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi

rm -rf "$WORK" && mkdir -p "$WORK"
"$BUILD/bin/make_external_fixtures" "$WORK"

status=0
glbs=()
convert() { # MOD GLB [--gltf2]
    local log="$WORK/$(basename "$2").log"
    if ! "$BUILD/bin/modelmanager" convert ${3:-} "$1" "$2" 2>"$log"; then
        echo "external check: conversion${3:+ $3} failed: $(basename "$1")" >&2
        cat "$log" >&2
        status=1
        return
    fi
    glbs+=("$2")
}
for mod in "$WORK"/*.mod; do
    convert "$mod" "${mod%.mod}.glb"
    convert "$mod" "${mod%.mod}.gltf2.glb" --gltf2
done

if [ ${#glbs[@]} -gt 0 ]; then
    NODE_PATH="$TOOLS/node_modules" node "$HERE/validate.js" "${glbs[@]}" | tee "$WORK/report.jsonl" || status=1
fi
if [ $status -eq 0 ]; then
    echo "external check: ${#glbs[@]} glb files validated (glTF 1.0 upgraded: no errors; glTF 2.0: no errors, no warnings)"
else
    echo "external check: FAILED" >&2
fi
exit $status
