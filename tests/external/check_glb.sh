#!/usr/bin/env bash
# External check: converts generated .mod fixtures with modelmanager and passes every glb through
# public glTF tools (gltf-pipeline upgrades the version-1 file, gltf-validator checks the result).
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
for mod in "$WORK"/*.mod; do
    glb="${mod%.mod}.glb"
    if ! "$BUILD/bin/modelmanager" convert "$mod" "$glb" 2>"$WORK/$(basename "$mod").log"; then
        echo "external check: conversion failed: $(basename "$mod")" >&2
        cat "$WORK/$(basename "$mod").log" >&2
        status=1
        continue
    fi
    glbs+=("$glb")
done

if [ ${#glbs[@]} -gt 0 ]; then
    NODE_PATH="$TOOLS/node_modules" node "$HERE/validate.js" "${glbs[@]}" | tee "$WORK/report.jsonl" || status=1
fi
if [ $status -eq 0 ]; then
    echo "external check: ${#glbs[@]} glb files upgraded and validated without errors"
else
    echo "external check: FAILED" >&2
fi
exit $status
