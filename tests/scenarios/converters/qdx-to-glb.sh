#!/bin/sh
# Stands in for the QDX library's converter in tests: the ".qdx" files of the tests hold the bytes
# of a glb file. It unpacks a small contents folder beside the input, as QDX files do, and writes
# the glb.
# Usage: qdx-to-glb.sh INPUT.qdx OUTPUT.glb CONTENTS_FOLDER
set -eu
[ "$#" -eq 3 ] || { echo "usage: qdx-to-glb.sh INPUT.qdx OUTPUT.glb CONTENTS_FOLDER" >&2; exit 2; }
input=$1
output=$2
contents=$3
[ -s "$input" ] || { echo "no such file or empty: $input" >&2; exit 1; }
mkdir -p "$contents"
printf 'unpacked from %s\n' "$(basename "$input")" > "$contents/manifest.txt"
cp "$input" "$output"
