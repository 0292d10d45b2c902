# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"

# clang brings libFuzzer and the sanitizer runtimes of the second build (build-asan).
DEBIAN_PACKAGES=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libstb-dev libtiff-dev libeigen3-dev libsqlite3-dev uuid-dev libcli11-dev
    libmeshoptimizer-dev time
    libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libfontconfig-dev fonts-wqy-microhei
    qt6-base-dev libqt6opengl6-dev xvfb xauth xdotool x11-utils imagemagick)

kv_install_packages() {
    local missing=()
    for p in "${DEBIAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # Node.js may come from elsewhere than Debian (a newer npm); only a machine without it gets Debian's.
    command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y --no-install-recommends "${missing[@]}" || { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
    else
        echo "Missing packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# Builds quietly, with everything on stderr so that a program's output can be redirected alone. The
# tree is configured only when it is new or options are given; CMake re-runs itself when a CMake file
# changes, and Ninja rebuilds only what changed.
kv_build() {
    if [ ! -f "$BUILD/build.ninja" ] || [ $# -gt 0 ]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    fi
    local log
    log="$(mktemp)"
    if ! cmake --build "$BUILD" -j "$(nproc)" -- --quiet >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "build failed" >&2
        exit 1
    fi
    rm -f "$log"
}

# The second build: clang with AddressSanitizer and UndefinedBehaviorSanitizer for everything (leak
# detection comes with AddressSanitizer), the fuzz targets beside the tests.
ASAN_BUILD="${KV_ASAN_BUILD_DIR:-$ROOT/build-asan}"
kv_build_sanitized() {
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKV_SANITIZE=ON -DKV_BENCH=OFF -DKV_DESKTOP=OFF >/dev/null
    cmake --build "$ASAN_BUILD" -j "$(nproc)"
}
