#!/usr/bin/env bash
# The page window of the real program on an X display (WebKitGTK): the start
# opens one window titled "Velotrand"; a second start opens no other one and
# brings the hidden window back. Usage: page_window_linux.sh PROGRAM
# Exits 77 (skipped) without a display, xdotool or WebKitGTK.
set -u
program=$1
fail() { echo "FAIL: $*"; [ -f "$dir/agent.log" ] && cat "$dir/agent.log"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

[ -n "${DISPLAY:-}" ] || skip "no X display: run under xvfb-run"
command -v xdotool >/dev/null || skip "xdotool is missing: run scripts/bootstrap"
/sbin/ldconfig -p | grep -q 'libwebkit2gtk-4.1.so.0 ' || skip "WebKitGTK (libwebkit2gtk-4.1-0) is missing: run scripts/bootstrap"

work=$(mktemp -d)
dir="$work/datos"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
agent=""
trap '[ -n "$agent" ] && kill $agent 2>/dev/null; rm -rf "$work"' EXIT

# The agent's visible windows titled exactly "Velotrand", one a line.
windows() { xdotool search --onlyvisible --pid "$agent" --name '^Velotrand$' 2>/dev/null; }
map_state() { xwininfo -id "$1" | sed -n 's/^ *Map State: //p'; }
has_window() { [ -n "$(windows)" ]; }
is_viewable() { [ "$(map_state "$1")" = IsViewable ]; }
# Waits up to 30 s for a command to succeed.
wait_for() { for _ in $(seq 1 150); do "$@" && return 0; sleep 0.2; done; return 1; }

"$program" --port "$port" --config "$dir/agent.json" >"$work/run.out" 2>&1 &
agent=$!
wait_for has_window || fail "no window titled Velotrand appeared"
window=$(windows)
[ "$(wc -l <<<"$window")" -eq 1 ] || fail "more than one window: $window"
grep -q "se abre en el navegador" "$dir/agent.log" && fail "the page went to the browser"
[ -d "$dir/WebKitGTK" ] || fail "the window's profile is not in the data folder"
# 1040 × 780 (cut to the screen where smaller), centred; the virtual screen has 96 dpi
# and no panels, so its work area is the whole screen.
read -r screen_w screen_h < <(xwininfo -root | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h}')
want_w=$((screen_w < 1040 ? screen_w : 1040)) want_h=$((screen_h < 780 ? screen_h : 780))
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}')
[ "$geometry" = "$(((screen_w - want_w) / 2)) $(((screen_h - want_h) / 2)) $want_w $want_h" ] ||
  fail "the window is at $geometry (x y width height) on a ${screen_w}x$screen_h screen"

xdotool windowunmap --sync "$window"
[ "$(map_state "$window")" = IsUnMapped ] || fail "the window could not be hidden for the test"
"$program" --port "$port" --config "$dir/agent.json" >"$work/second.out" 2>&1; code=$?
[ $code -eq 0 ] || fail "a second start exited $code"
wait_for is_viewable "$window" || fail "the second start did not bring the window back"
[ "$(windows)" = "$window" ] || fail "the second start changed the windows: $(windows)"

kill -TERM $agent
wait $agent; code=$?
agent=""
[ $code -eq 0 ] || fail "SIGTERM ended the agent with $code"
echo "page window: all checks passed"
