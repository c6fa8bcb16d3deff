#!/usr/bin/env bash
# output_matches.sh FILE COMMAND [ARG...]
# Passes when COMMAND prints exactly the bytes of FILE; otherwise shows the difference.
set -uo pipefail
file=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" || { echo "failed: $*" >&2; exit 1; }
diff -u "$file" "$output" && exit 0
echo "$file is not what $* writes" >&2
exit 1
