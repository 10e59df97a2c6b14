#!/bin/sh
# The README's opening story on built-in sample data: split a file into
# parts, a shadow file and a checksum file (-c); copy the set; lose a part of
# one copy and damage a byte of the other; let check name what is wrong and
# print the command that rebuilds it; run that line as printed, check
# again, join and compare with the original.
# Usage: FRAGMOOR=path/to/fragmoor demo.sh WORKDIR
set -eu
tool=$(cd "$(dirname "$FRAGMOOR")" && pwd)/$(basename "$FRAGMOOR")
work=${1:-demo}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

say() { printf '\n# %s\n' "$*"; }
step() { printf '\n$ %s\n' "$*"; "$@"; }
# Runs a command line as a user pasting it would: through the shell.
paste_line() { printf '\n$ %s\n' "$1"; eval "$1"; }
sh_quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

say "Sample data: the numbers 1 to 600000, one a line (about 4.3 MB)."
seq 1 600000 > sample.txt
step ls -l sample.txt

say "Split it into parts of 1440000 bytes, one floppy disk each, with the shadow file (chunk.SHA) and the checksum file (-c: chunk.SUM)."
# Progress goes to standard error, each line starting with a carriage
# return to overwrite the one before; keep it apart and show the last one.
step "$tool" split sample.txt -s 1440000 -o chunk -c 2>progress.txt
printf '(last progress line: %s)\n' "$(tr '\r' '\n' < progress.txt | tail -n 1)"
rm progress.txt
step ls -l

say "A second copy of the set, as on a second pile of disks."
step mkdir copy
step cp chunk.000 chunk.001 chunk.002 chunk.SHA chunk.SUM copy/

say "On the way a disk of the first copy gets lost, and a byte on a disk of the second goes bad."
step rm chunk.001
paste_line "printf X | dd of=copy/chunk.002 bs=1 seek=100000 conv=notrunc 2>/dev/null"

for base in chunk copy/chunk; do
  say "check names what is wrong with $base and prints the line that rebuilds it."
  printf '\n$ %s check %s\n' "$tool" "$base"
  # A set that is not whole ends check with status 1: that is expected here.
  if "$tool" check "$base" > report.txt; then
    echo "check found nothing wrong with $base"
    exit 1
  fi
  tr -d '\r' < report.txt
  line=$(tr -d '\r' < report.txt | sed -n 's/^Rebuild it with: //p')
  rm report.txt
  [ -n "$line" ] || { echo "check printed no line that rebuilds the part"; exit 1; }
  note="Run that line as printed; repair checks its result against the checksum file."
  case $line in
  "& "*)
    # The Windows program run through Wine names itself as PowerShell runs
    # it; this shell runs the same line through the script that started it.
    line="$(sh_quoted "$tool") repair ${line#* repair }"
    note="The line is for PowerShell; run it here through $FRAGMOOR, which started the Windows program."
    ;;
  esac

  say "$note"
  paste_line "$line"
  step "$tool" check "$base"
  step "$tool" join "$base" as "${base%chunk}restored.txt"
  step cmp sample.txt "${base%chunk}restored.txt"
done

printf '\nBoth copies joined are identical to sample.txt: check named the lost and the damaged part, and the lines it printed rebuilt them.\n'
