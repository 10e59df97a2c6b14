#!/usr/bin/env bash
# Sources a fragmoor completion script, completes a few command lines in a
# scratch folder and checks what it offers (COMPREPLY, sorted).
# Usage: completion_test.sh <completion script> <scratch root>
set -u
script=$1
mkdir -p "${2:-${TMPDIR:-/tmp}}" && scratch=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/completion.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=/dev/null
source "$script" || { echo "FAIL: can't source $script"; exit 1; }
[[ $(complete -p fragmoor 2>/dev/null) == *"-F _fragmoor"* ]] ||
    { echo "FAIL: $script registers no completion for fragmoor"; exit 1; }

cd "$scratch" || exit 1
touch big.iso chunk.000 chunk.001 chunk.SHA other.000 'my disk.000' notes.txt
mkdir sub
touch sub/x.000 sub/x.001

failures=0
# expect "<expected words, one a line>" word...   (the last word is the one completed)
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _fragmoor fragmoor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | sed '/^$/d')
    want=$(printf '%s' "$want" | LC_ALL=C sort | sed '/^$/d')
    if [[ $got == "$want" ]]; then
        echo "ok:   [$*]"
    else
        echo "FAIL: [$*]"
        echo "      expected: $(printf '%s' "$want" | tr '\n' '|')"
        echo "      got:      $(printf '%s' "$got" | tr '\n' '|')"
        failures=$((failures + 1))
    fi
}

all_files=$'big.iso\nchunk.000\nchunk.001\nchunk.SHA\nother.000\nmy disk.000\nnotes.txt\nsub'

# The command words.
expect $'split\njoin\nrepair\ncheck\nexample' fragmoor ''
expect 'join'             fragmoor j
expect 'check'            fragmoor ch
expect ''                 fragmoor x
# The program's own options, for a word that starts with "-".
expect $'--help\n-h\n--version' fragmoor -
expect $'--help\n--version' fragmoor --
expect '--version'        fragmoor --v
expect '-h'               fragmoor -h
# A command's page: --help and -h as the first word after it.
expect $'--help\n-h'      fragmoor example -
expect '--help'           fragmoor check --
expect $'--help\n-h'      fragmoor join -
expect '--help'           fragmoor split --h
expect $'-\n--help\n-h'   fragmoor split -
expect ''                 fragmoor check chunk -
# split: the input file first, then the options, each once.
expect "$all_files"       fragmoor split ''
expect $'chunk.000\nchunk.001\nchunk.SHA' fragmoor split ch
expect $'-n\n-c\n-s\n-o'  fragmoor split big.iso ''
expect $'-c\n-s\n-o'      fragmoor split big.iso -n -
expect $'-c\n-o'          fragmoor split big.iso -n -s 1440k ''
expect '-o'               fragmoor split big.iso -n -c -s 1440k ''
expect $'-n\n-s\n-o'      fragmoor split big.iso -c -
expect ''                 fragmoor split big.iso -s ''
expect $'sub/x.000\nsub/x.001' fragmoor split big.iso -o sub/
# join: base names of the first parts (and folders), then "as", then a file.
expect $'chunk\nother\nmy disk\nsub' fragmoor join ''
expect 'chunk'            fragmoor join c
expect 'sub/x'            fragmoor join sub/
expect 'as'               fragmoor join chunk ''
expect $'notes.txt'       fragmoor join chunk as n
expect ''                 fragmoor join chunk as out ''
expect '-'                fragmoor join chunk as -
# repair: files, "as" once a file is given, then one file name.
expect "$all_files"       fragmoor repair ''
expect 'chunk.SHA'        fragmoor repair chunk.000 chunk.S
expect "$all_files"$'\nas' fragmoor repair chunk.000 ''
expect 'as'               fragmoor repair chunk.000 chunk.SHA a
expect $'chunk.000\nchunk.001\nchunk.SHA' fragmoor repair chunk.000 chunk.SHA as chunk
expect ''                 fragmoor repair chunk.000 chunk.SHA as chunk.001 ''
expect '-'                fragmoor repair chunk.000 chunk.SHA as -
# check: one base name of the first parts (and folders), nothing after it.
expect $'chunk\nother\nmy disk\nsub' fragmoor check ''
expect 'chunk'            fragmoor check ch
expect 'sub/x'            fragmoor check sub/
expect ''                 fragmoor check chunk ''
# example takes nothing.
expect ''                 fragmoor example ''

if [[ $failures -ne 0 ]]; then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
