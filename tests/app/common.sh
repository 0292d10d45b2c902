# Shared by the command-line test scripts: a work folder removed at exit and the failure report.
set -u
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
