# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KV_BUILD_DIR:-$ROOT/build}"

# clang brings libFuzzer and the sanitizer runtimes of the second build (build-asan).
DEBIAN_PACKAGES=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libstb-dev libtiff-dev libeigen3-dev libsqlite3-dev uuid-dev libcli11-dev
    libmeshoptimizer-dev time groff-base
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

# One line on stderr for each stage of the work, so that a long run shows what it is doing.
kv_stage() {
    echo "$*" >&2
}

# KV_JOBS: how many build steps (and in scripts/test, tests) run at once; by default one per core.
# Runs a build (cmake --build with its arguments) quietly: what the build prints is kept and shown
# only when it fails. On a terminal, Ninja's count of steps is shown on one line, rewritten as it goes.
kv_run_build() {
    local log status=0
    log="$(mktemp)"
    if [ -t 2 ]; then
        # Ninja prints "[done/total] step" lines when its output is no terminal; only the count shows.
        NINJA_STATUS="[%f/%t] " cmake --build "$@" 2>&1 | while IFS= read -r line; do
            if [[ "$line" =~ ^\[([0-9]+/[0-9]+)\]\  ]]; then
                printf '\r\033[K  %s' "${BASH_REMATCH[1]}" >&2
            else
                printf '%s\n' "$line" >>"$log"
            fi
        done || status=1
        printf '\r\033[K' >&2
    else
        cmake --build "$@" -- --quiet >"$log" 2>&1 || status=1
    fi
    [ $status -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return $status
}

# Configures DIR (its remaining arguments are CMake's) when the tree is new or options are given, and
# builds it; the stage line names the first build, which takes a while: about CPU-SECONDS of compiler
# time spread over the jobs. CMake re-runs itself when a CMake file changes, and Ninja rebuilds only
# what changed.
kv_configure_and_build() { # WHAT CPU-SECONDS DIR [CMAKE ARGUMENTS...]
    local what="$1" seconds="$2" dir="$3" jobs="${KV_JOBS:-$(nproc)}"
    shift 3
    if [ ! -f "$dir/build.ninja" ]; then
        local minutes=$(((seconds + jobs * 60 - 1) / (jobs * 60)))
        kv_stage "$what (first build, about $minutes minute$([ $minutes -gt 1 ] && echo s)) ..."
    else
        kv_stage "$what ..."
    fi
    if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
        local log
        log="$(mktemp)"
        if ! cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1; then
            cat "$log" >&2
            rm -f "$log"
            echo "configuring $dir failed" >&2
            return 1
        fi
        rm -f "$log"
    fi
    if ! kv_run_build "$dir" -j "$jobs"; then
        echo "$what failed" >&2
        return 1
    fi
}

# The build, with everything on stderr so that a program's output can be redirected alone. Its
# first build takes some 1300 s of compiler time (the sanitizer build's 700 s).
kv_build() {
    kv_configure_and_build building 1300 "$BUILD" "$@"
}

# The second build: clang with AddressSanitizer and UndefinedBehaviorSanitizer for everything (leak
# detection comes with AddressSanitizer), the fuzz targets beside the tests.
ASAN_BUILD="${KV_ASAN_BUILD_DIR:-$ROOT/build-asan}"
# The sanitizers' run-time options of the tests and fuzz targets. clang 14's runtime follows dynamic
# TLS by intercepting __tls_get_addr, and on Debian 12's glibc it records bogus ranges for the GL
# driver's blocks, which the leak check at exit then scans and crashes on ("Tracer caught signal 11"):
# without the interception the leak check still scans every thread's stack and static TLS.
KV_ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
KV_UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
kv_build_sanitized() {
    CC=clang CXX=clang++ kv_configure_and_build "sanitizer build" 700 "$ASAN_BUILD" \
        -DKV_SANITIZE=ON -DKV_BENCH=OFF -DKV_DESKTOP=OFF
}
