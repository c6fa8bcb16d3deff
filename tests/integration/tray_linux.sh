#!/usr/bin/env bash
# Runs the built Linux agent on a session bus of its own (start it under
# dbus-run-session) with a stand-in panel: without a watcher the agent logs it once
# and runs on; a watcher that starts later gets the icon; its menu is the Windows
# tray's; a click on the icon opens the page; the pause item pauses; a termination
# request ends the agent with 0 and takes the icon off the bus. Usage: tray_linux.sh PROGRAM STAND_IN_WATCHER
set -u
program=$1 watcher=$2
fail() { echo "FAIL: $*"; exit 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done; return 1; }

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"
work=$(mktemp -d)
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
agent="" panel=""
# The page opens through xdg-open: a stand-in records the address it was given.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
trap '[ -n "$agent" ] && kill $agent 2>/dev/null; [ -n "$panel" ] && kill $panel 2>/dev/null; rm -rf "$work"' EXIT

# Without a display the page window cannot open, so the page goes to the browser.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --background --port "$(free_port)" --config "$work/agent.json" \
  >"$work/run.out" 2>&1 &
agent=$!
no_tray="no hay bandeja del sistema en esta sesión"
wait_for grep -qF "$no_tray" "$work/agent.log" || fail "no log line about the missing tray"

"$watcher" >"$work/items" &
panel=$!
item="org.kde.StatusNotifierItem-$agent-1"
wait_for grep -qx "$item" "$work/items" || fail "the item did not register with a watcher that started later: $(cat "$work/items")"
[ "$(grep -cF "$no_tray" "$work/agent.log")" -eq 1 ] || fail "the missing tray was logged more than once"

property() { busctl --user get-property "$item" /StatusNotifierItem org.kde.StatusNotifierItem "$1"; }
[ "$(property Id)" = 's "velotrand"' ] || fail "Id: $(property Id)"
[ "$(property Menu)" = 'o "/MenuBar"' ] || fail "Menu: $(property Menu)"
property IconPixmap | grep -q '^a(iiay) 4 16 16 1024 ' || fail "IconPixmap: $(property IconPixmap | cut -c1-60)"

# The labels of the menu's entries, one a line; a separator is "---".
menu() {
  busctl --user call "$item" /MenuBar com.canonical.dbusmenu GetLayout iias 0 1 0 |
    grep -oE '"label" s "[^"]*"|"type" s "separator"' | sed -e 's/^"label" s "\(.*\)"$/\1/' -e 's/^"type" s "separator"$/---/'
}
expected=$(printf '%s\n' "Abrir Velotrand" --- "STATUS" "Pausar escritura" --- "Salir de Velotrand")
[ "$(menu | sed '3s/.*/STATUS/')" = "$expected" ] || fail "menu: $(menu)"

busctl --user call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 0 0 || fail "Activate failed"
wait_for grep -q '^http://127.0.0.1:[0-9]*/?k=' "$work/opened" || fail "a click on the icon did not open the page"

# A click made while the agent's click handler is still starting is dropped: click
# until it acts. Unpaired, the pause shows only in the settings.
click() { busctl --user call "$item" /MenuBar com.canonical.dbusmenu Event isvu "$1" clicked s "" 0; }
paused() { grep -qE '"paused": ?true' "$work/agent.json" 2>/dev/null; }
for _ in $(seq 1 10); do
  click 4 || fail "the pause item could not be clicked"
  wait_for paused && break
done
paused || fail "the pause item did not pause: $(cat "$work/agent.json")"

kill -TERM $agent
wait $agent
code=$?
agent=""
[ $code -eq 0 ] || fail "a termination request ended the agent with $code"
busctl --user status "$item" >/dev/null 2>&1 && fail "the item stayed on the bus"
echo "tray_linux: ok"
