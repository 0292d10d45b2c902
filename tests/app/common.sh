# Shared by the command-line test scripts: a work folder removed at exit and the failure report.
set -u
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The address-space tests: the build passes "limit", or, in a sanitizer build (which reserves terabytes
# of address space for its shadow memory), another word; there the test is skipped (exit 77).
skip_without_address_limit() {
    [ "${1:-limit}" = limit ] && return 0
    echo "skipped: a sanitizer build cannot run under an address-space limit"
    exit 77
}
