#!/usr/bin/env bash
# An installation of the build (cmake --install into a prefix) works from wherever the prefix is
# moved to: modelmanager finds its libraries and module in PREFIX/lib and its data in PREFIX/share,
# and the manual page, written from the help text, is installed and well-formed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
CMAKE="$1"
BUILD="$2"
FIXTURES="$3"

"$CMAKE" --install "$BUILD" --prefix "$WORK/first" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(tail -5 "$WORK/install.log")"
mv "$WORK/first" "$WORK/moved"
PREFIX="$WORK/moved"
MM="$PREFIX/bin/modelmanager"
for file in bin/modelmanager lib/libKVTessaAppModelManagerClient.so lib/libKVTessaSandbox.so \
    lib/libKVTessaPlatform.so share/modelmanager/Data/demo/day.scn share/man/man1/modelmanager.1; do
    [ -f "$PREFIX/$file" ] || fail "not installed: $file"
done

# Our libraries load from the moved prefix, none from the build tree, and none is missing.
for binary in "$MM" "$PREFIX"/lib/*.so; do
    ldd "$binary" >"$WORK/ldd" 2>&1 || fail "ldd $binary: $(cat "$WORK/ldd")"
    grep -q "not found" "$WORK/ldd" && fail "$(basename "$binary") misses libraries: $(grep "not found" "$WORK/ldd")"
    while read -r name _ path _; do
        case "$name" in libKVTessa*)
            [ "$(realpath "$path")" = "$PREFIX/lib/$name" ] || fail "$(basename "$binary") loads $name from $path"
            ;;
        esac
    done <"$WORK/ldd"
done

# convert, render, version (which loads the module) and the demo (module and data), run from
# another folder than the prefix.
"$FIXTURES" "$WORK/fixtures" >/dev/null || fail "fixtures"
cd "$WORK" || fail "cd $WORK"
"$MM" convert "$WORK/fixtures/textured_png_b102.mod" "$WORK/model.glb" 2>"$WORK/err" ||
    fail "convert: $(cat "$WORK/err")"
"$MM" inspect "$WORK/model.glb" | grep -q "^materials " || fail "the converted file is no glb"
"$MM" render "$WORK/model.glb" "$WORK/model.png" --size 320x240 2>"$WORK/err" || fail "render: $(cat "$WORK/err")"
head -c 24 "$WORK/model.png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e47.*00000140000000f0" ||
    fail "render must write a 320 x 240 PNG"
"$MM" version >"$WORK/out" 2>"$WORK/err" || fail "version: $(cat "$WORK/err")"
grep -q "[0-9]" "$WORK/out" || fail "version prints no interface number: $(cat "$WORK/out")"
"$MM" demo --workspace "$WORK/workspace" >"$WORK/demo.log" 2>&1 || fail "demo: $(tail -5 "$WORK/demo.log")"
grep -q "every step gave what it should" "$WORK/demo.log" || fail "demo: $(tail -5 "$WORK/demo.log")"
ls "$WORK/workspace/pictures/"*.png >/dev/null 2>&1 || fail "the demo drew no pictures"
[ -f "$WORK/workspace/Data/shaders/glsl_texfs.txt" ] || fail "the demo's workspace lacks the installed data"

# The manual page: no warning from the formatter, a NAME line as whatis reads it, and every command
# of the help with its options.
PAGE="$PREFIX/share/man/man1/modelmanager.1"
groff -man -ww -z "$PAGE" 2>"$WORK/err" || fail "groff cannot format the manual page"
[ ! -s "$WORK/err" ] || fail "the manual page has formatting warnings: $(head -5 "$WORK/err")"
if command -v man >/dev/null 2>&1; then
    MANWIDTH=100 man -l "$PAGE" >"$WORK/man.txt" 2>"$WORK/err" || fail "man -l: $(cat "$WORK/err")"
else
    groff -man -Tutf8 -P-cbou "$PAGE" >"$WORK/man.txt" || fail "groff -Tutf8"
fi
grep -q "^NAME" "$WORK/man.txt" || fail "no NAME section: $(head -5 "$WORK/man.txt")"
grep -A1 "^NAME" "$WORK/man.txt" | grep -q "modelmanager - [a-z]" || fail "the NAME line is not 'modelmanager - ...'"
commands="$("$MM" --help | awk '/^Subcommands:/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && NF { print $1 }')"
[ -n "$commands" ] || fail "the help lists no commands"
for command in $commands; do
    grep -q "^ *modelmanager $command " "$WORK/man.txt" || fail "the synopsis lacks '$command'"
    # The command's part of COMMANDS: from its heading to the next.
    awk -v heading="   $command" '$0 == heading { inside = 1; next } NF && match($0, /^ */) && RLENGTH < 4 { inside = 0 } inside' \
        "$WORK/man.txt" >"$WORK/section"
    [ -s "$WORK/section" ] || fail "no part of COMMANDS for '$command'"
    for option in $("$MM" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$option" "$WORK/section" || fail "the manual page lacks $command's option $option"
    done
done
