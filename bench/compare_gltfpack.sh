#!/usr/bin/env bash
# Times `modelmanager convert` on the 1,000,000-triangle soup model against gltfpack (npm) on the same
# triangles written as OBJ, in one run, and prints the ratio. Usage: bench/compare_gltfpack.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "${1:?usage: compare_gltfpack.sh BUILD_DIR}" && pwd)"
TOOLS="$BUILD/npm-bench"
DIR="${KV_BENCH_DIR:-/tmp/kv-bench}"
if [ ! -x "$TOOLS/node_modules/.bin/gltfpack" ]; then
    mkdir -p "$TOOLS"
    (cd "$TOOLS" && echo '{"name":"kv-bench-tools","private":true}' > package.json &&
        npm install --no-audit --no-fund --loglevel=error gltfpack@1.3.0 >/dev/null)
fi
"$BUILD/bin/bench_models" "$DIR" # writes the soup models when missing

now() { date +%s.%N; }
best() { # best of three runs of a command, in seconds
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
        best=$(awk -v a="$best" -v t="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{ if (a=="" || t<a) print t; else print a }')
    done
    echo "$best"
}
ours=$(best "$BUILD/bin/modelmanager" convert "$DIR/soup_b102_1M.mod" "$DIR/soup_ours.glb")
theirs=$(best "$TOOLS/node_modules/.bin/gltfpack" -i "$DIR/soup_1M.obj" -o "$DIR/soup_gltfpack.glb")
awk -v o="$ours" -v t="$theirs" 'BEGIN{ printf "modelmanager convert: %.3f s  gltfpack: %.3f s  ratio: %.2f (target at most 0.3)\n", o, t, o/t }'
