#!/bin/sh
# The whole cycle on built-in sample data: split a file with a shadow file,
# lose one part, rebuild it, join the parts and compare with the original.
# Usage: FRAGMOOR=path/to/fragmoor demo.sh WORKDIR
set -eu
tool=$(cd "$(dirname "$FRAGMOOR")" && pwd)/$(basename "$FRAGMOOR")
work=${1:-demo}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

step() { printf '\n$ %s\n' "$*"; "$@"; }

# Sample data: the numbers 1 to 600000, one a line (about 4.3 MB).
seq 1 600000 > sample.txt
step ls -l sample.txt
# Progress goes to standard error, each line starting with a carriage
# return to overwrite the one before; keep it apart and show the last one.
step "$tool" split sample.txt -s 1440000 -o chunk 2>progress.txt
printf '(last progress line: %s)\n' "$(tr '\r' '\n' < progress.txt | tail -n 1)"
rm progress.txt
step ls -l
step rm chunk.001
step "$tool" repair chunk.000 chunk.002 chunk.SHA as chunk.001
step "$tool" join chunk as restored.txt
step cmp sample.txt restored.txt
printf '\nrestored.txt is identical to sample.txt: the lost part was rebuilt.\n'
