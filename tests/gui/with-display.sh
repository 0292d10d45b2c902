#!/usr/bin/env bash
# Runs a command on a display of its own: a new Xvfb server (no window manager) on the first free
# display number, which ends with the command. Exit 77 (a skip) when Xvfb is not installed.
# Usage: with-display.sh COMMAND [ARGS...]
set -uo pipefail
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed" >&2; exit 77; }
fifo="$(mktemp -u)"
mkfifo "$fifo"
# -displayfd picks a free number and tells it, so runs side by side never race for one.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
read -r number <"$fifo"
rm -f "$fifo"
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
"$@"
