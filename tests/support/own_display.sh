#!/usr/bin/env bash
# own_display.sh COMMAND [ARG...]
# Runs COMMAND on a fresh Xvfb display that no other test shares, so tests that type,
# move the focus or load keyboard layouts (setxkbmap changes a whole display) can run
# side by side. Xvfb picks the display number itself, so parallel starts never collide.
set -uo pipefail
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$numberFile"' EXIT
# Xvfb writes the number, then a line feed, once it accepts clients.
for _ in $(seq 200); do
  [ "$(wc -l <"$numberFile")" -gt 0 ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
number=$(tr -d '\n' <"$numberFile")
[ -n "$number" ] || { echo "own_display.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$number" "$@"
