#!/usr/bin/env bash
# «Salir de Velotrand» in the tray of the real program, answered in its question
# dialog on an X display: «No» keeps the agent running, «Sí» ends it with 0 and
# takes the icon off the bus. Start it under dbus-run-session on an X display.
# Usage: tray_quit_linux.sh PROGRAM STAND_IN_WATCHER
# Exits 77 (skipped) without a display, xdotool or GTK.
set -u
program=$1 watcher=$2
fail() { echo "FAIL: $*"; [ -f "$work/agent.log" ] && cat "$work/agent.log"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits up to 20 s for a command to succeed.
wait_for() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.2; done; return 1; }

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"
[ -n "${DISPLAY:-}" ] || skip "no X display: run under xvfb-run"
command -v xdotool >/dev/null || skip "xdotool is missing: run scripts/bootstrap"
/sbin/ldconfig -p | grep -q 'libgtk-3.so.0 ' || skip "GTK 3 is missing: run scripts/bootstrap"

work=$(mktemp -d)
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
agent="" panel=""
trap '[ -n "$agent" ] && kill $agent 2>/dev/null; [ -n "$panel" ] && kill $panel 2>/dev/null; rm -rf "$work"' EXIT

"$watcher" >"$work/items" &
panel=$!
"$program" --background --port "$(free_port)" --config "$work/agent.json" >"$work/run.out" 2>&1 &
agent=$!
item="org.kde.StatusNotifierItem-$agent-1"
wait_for grep -qx "$item" "$work/items" || fail "the item did not register: $(cat "$work/items")"

question() { xdotool search --onlyvisible --pid "$agent" --name '^Velotrand$' 2>/dev/null | head -n 1; }
has_question() { [ -n "$(question)" ]; }
no_question() { [ -z "$(question)" ]; }
# Clicks «Salir de Velotrand» until its question shows (a click that arrives while
# the agent's click handler is still starting is dropped).
ask_to_quit() {
  for _ in $(seq 1 10); do
    busctl --user call "$item" /MenuBar com.canonical.dbusmenu Event isvu 6 clicked s "" 0 >/dev/null ||
      fail "the quit item could not be clicked"
    wait_for has_question && return 0
  done
  fail "no question appeared after «Salir de Velotrand»"
}
answer() { xdotool windowfocus --sync "$(question)" key "$1"; }

ask_to_quit
answer Escape
wait_for no_question || fail "the question stayed after «No»"
kill -0 $agent 2>/dev/null || fail "the agent ended although the answer was «No»"

ask_to_quit
answer alt+s
for _ in $(seq 1 100); do kill -0 $agent 2>/dev/null || break; sleep 0.2; done
kill -0 $agent 2>/dev/null && fail "the agent still runs after «Sí»"
wait $agent
code=$?
agent=""
[ $code -eq 0 ] || fail "«Sí» ended the agent with $code"
busctl --user status "$item" >/dev/null 2>&1 && fail "the item stayed on the bus"
echo "tray_quit_linux: ok"
