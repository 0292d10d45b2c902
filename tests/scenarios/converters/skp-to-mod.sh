#!/bin/sh
# Stands in for the SketchUp converter in tests: the ".skp" files of the tests hold the bytes of a
# ".mod" model, which this writes as "<output folder>/<folder name>.mod".
# Usage: skp-to-mod.sh INPUT.skp OUTPUT_FOLDER
set -eu
[ "$#" -eq 2 ] || { echo "usage: skp-to-mod.sh INPUT.skp OUTPUT_FOLDER" >&2; exit 2; }
input=$1
folder=$2
[ -f "$input" ] || { echo "no such file: $input" >&2; exit 1; }
[ -s "$input" ] || { echo "empty input: $input" >&2; exit 1; }
cp "$input" "$folder/$(basename "$folder").mod"
