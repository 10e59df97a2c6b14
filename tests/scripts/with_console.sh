#!/usr/bin/env bash
# Runs a command with a terminal for its console. Under Wine a program has a
# console only when started from a terminal, and CTest starts it from none;
# script(1) lends it one. What the command prints goes to a file and is shown
# afterwards: the terminal's own copy is drawn for a screen, a letter at a
# time between cursor codes.
# Usage: with_console.sh <script program> <command> [<argument> ...]
set -u
script_program=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/with_console.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
printf -v command '%q ' "$@"
"$script_program" -qec "$command > $(printf '%q' "$log") 2>&1" /dev/null < /dev/null > /dev/null
status=$?
cat "$log"
exit "$status"
