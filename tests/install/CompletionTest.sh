#!/usr/bin/env bash
# The bash completion of tavrio and configurator offers every operation and option that the
# program's usage names, and the files each option takes.
#
#   CompletionTest.sh SOURCE_DIR BIN_DIR
set -euo pipefail
SOURCE=$1
BIN=$2
fail() {
    echo "CompletionTest: $*" >&2
    exit 1
}
T=$(mktemp -d /tmp/completion-test-XXXXXX)
trap 'rm -rf "$T"' EXIT
mkdir "$T/dir"
touch "$T/a.scm" "$T/b.hex" "$T/c.txt"

# complete WORD... : the completions offered for the last word.
complete_words() {
    (
        cd "$T"
        # shellcheck disable=SC1090
        source "$SOURCE/desktop/bash-completion/${1##*/}"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        "_${1##*/}"
        printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
    )
}
expect_all() { # WHAT OFFERED WANTED...
    local what=$1 offered=$2 w
    shift 2
    for w in "$@"; do
        grep -qxF -- "$w" <<<"$offered" || fail "$what does not offer $w: $(echo $offered)"
    done
}

tavrio=$BIN/tavrio
usage=$("$tavrio" --help)
options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$usage" | sort -u)
operations=$(sed -nE 's/^  ([a-z][a-z0-9-]*)( .*)?$/\1/p' <<<"$usage")
[ -n "$operations" ] || fail "no operations found in tavrio --help"
expect_all "tavrio" "$(complete_words "$tavrio" "")" $options $operations scan read-holding --port
expect_all "tavrio scan" "$(complete_words "$tavrio" --port COM1 scan --)" \
    $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$("$tavrio" scan --help)" | sort -u) --probe --both
[ "$(complete_words "$tavrio" --tcp 127.0.0.1:502 read-params 20 "")" = "$(printf 'a.scm\nb.hex\nc.txt\ndir' | grep -E 'hex|dir')" ] ||
    fail "tavrio read-params does not offer the parameter files"
[ "$(complete_words "$tavrio" --a)" = "--address
--ascii" ] || fail "tavrio --a: $(complete_words "$tavrio" --a)"

configurator=$BIN/configurator
expect_all "configurator" "$(complete_words "$configurator" -)" \
    $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$("$configurator" --help)" | sort -u) --layout --version -o
[ "$(complete_words "$configurator" --layout "")" = "a.scm
dir" ] || fail "configurator --layout: $(complete_words "$configurator" --layout "")"
[ "$(complete_words "$configurator" --new a.scm -o "")" = "b.hex
dir" ] || fail "configurator -o: $(complete_words "$configurator" --new a.scm -o "")"
[ "$(complete_words "$configurator" "")" = "a.scm
b.hex
dir" ] || fail "configurator FILE: $(complete_words "$configurator" "")"
echo "CompletionTest: passed"
