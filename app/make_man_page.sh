#!/usr/bin/env bash
# Writes the manual page modelmanager(1) from the program's own help text: its --help, then every
# command's --help (and their commands', if any), as roff. Usage: make_man_page.sh PROGRAM OUT
set -euo pipefail
PROGRAM="$1"
OUT="$2"

# The help as a user sees it after typing "modelmanager": the usage line names the program so.
help_of() {
    (exec -a modelmanager "$PROGRAM" "$@" --help)
}

# One help text as roff. Its first line is the description, "Usage: ..." the synopsis, a line
# ending in ":" opens a list ("Options:"), and a list's items are "  TERM  DESCRIPTION", a long TERM
# with its description on the next, further indented line. MODE "top" leaves out the usage line
# (the synopsis shows it) and the list of commands (the COMMANDS section has each in full).
to_roff() { # MODE
    awk -v mode="$1" '
    function text(s) {
        gsub(/\\/, "\\e", s)
        # An option named in running text reads as typed.
        n = split(s, words, " ")
        s = ""
        for (i = 1; i <= n; i++) {
            if (words[i] ~ /^[("]?-/)
                gsub(/-/, "\\-", words[i])
            s = s (i > 1 ? " " : "") words[i]
        }
        return s
    }
    function line(s) {
        if (s ~ /^[.\047]/)
            s = "\\&" s
        print s
    }
    function flush() {
        if (term == "")
            return
        print ".TP"
        first = term
        sub(/ .*/, "", first)
        rest = text(substr(term, length(first) + 1))
        gsub(/\\/, "\\e", first)
        gsub(/-/, "\\-", first)
        line("\\fB" first "\\fR" (rest == "" ? "" : " " rest))
        if (desc != "")
            line(text(desc))
        term = desc = ""
    }
    NR == 1 { if (mode != "top") line(text($0)); next }
    /^Usage: / { flush(); skip = 0; next }
    /^[^ ].*:$/ {
        flush()
        skip = mode == "top" && $0 == "Subcommands:"
        if (!skip) {
            if (mode == "top")
                print ".SH " toupper(substr($0, 1, length($0) - 1))
            else {
                print ".PP"
                line("\\fI" text($0) "\\fR")
            }
        }
        next
    }
    skip { next }
    /^  [^ ]/ {
        flush()
        # Descriptions start in one column, found on the first item that leaves a gap before it;
        # a term that fills its column up to there is followed by a single space.
        if (!column && match($0, /[^ ]  +[^ ]/))
            column = RSTART + RLENGTH - 1
        if (column && length($0) >= column && substr($0, column - 1, 1) == " ") {
            term = substr($0, 3, column - 3)
            desc = substr($0, column)
        } else {
            term = substr($0, 3)
            desc = ""
        }
        sub(/ +$/, "", term)
        next
    }
    /^   / && term != "" {
        sub(/^ +/, "")
        desc = desc == "" ? $0 : desc " " $0
        next
    }
    /^ *$/ { flush(); next }
    { flush(); print ".PP"; sub(/^ +/, ""); line(text($0)) }
    END { flush() }
    '
}

# The commands of a help text: the first word of every item of its "Subcommands:" list.
commands_of() {
    awk '/^[^ ].*:$/ { inside = $0 == "Subcommands:"; next } inside && /^  [^ ]/ { print $1 }'
}

# The synopsis line of a help text: its usage line without "Usage: modelmanager".
usage_of() {
    sed -n 's/^Usage: modelmanager *//p' | head -n 1
}

# Every command below the words given, depth first: "convert", "scenario run", ...
all_commands() { # WORDS...
    local name
    for name in $(help_of "$@" | commands_of); do
        echo "$*${*:+ }$name"
        all_commands "$@" "$name"
    done
}

top="$(help_of)"
version="$("$PROGRAM" --version)"
mapfile -t commands < <(all_commands)
if [ -z "$top" ] || [ ${#commands[@]} -eq 0 ]; then
    echo "make_man_page.sh: no help from $PROGRAM" >&2
    exit 1
fi

tmp="$(mktemp "$OUT.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
{
    echo ".TH MODELMANAGER 1 \"\" \"$version\" \"User Commands\""
    echo ".SH NAME"
    echo "modelmanager \\- $(head -n 1 <<<"$top" | sed 's/^modelmanager: *//; s/\\/\\e/g')"
    echo ".SH SYNOPSIS"
    echo ".B modelmanager"
    usage_of <<<"$top"
    for command in "${commands[@]}"; do
        read -ra words <<<"$command"
        echo ".br"
        echo ".B modelmanager $command"
        help_of "${words[@]}" | usage_of | sed "s/^$command *//"
    done
    echo ".SH DESCRIPTION"
    head -n 1 <<<"$top" | to_roff sub
    printf '%s\n' 'Each command shows this text of its own with \fB\-\-help\fR.'
    to_roff top <<<"$top"
    echo ".SH COMMANDS"
    for command in "${commands[@]}"; do
        read -ra words <<<"$command"
        echo ".SS \"$command\""
        help_of "${words[@]}" | to_roff sub
    done
} >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$OUT"
trap - EXIT
