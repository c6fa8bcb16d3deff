#!/usr/bin/env bash
# Runs the built program as a user would: help, a bad option, a start with a
# damaged agent.json in its own folder, a second start on its port and on its folder,
# a folder held by another agent, --quit as an installer
# asks it, --report as support asks it, and a crash whose message must reach agent.log. Usage: program_start.sh PROGRAM CRASH_PROBE [EMULATOR]
set -u
program=$1 probe=$2 emulator=${3:-}
run() { if [ -n "$emulator" ]; then "$emulator" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*"; exit 1; }

# A port that nothing listens on now (other programs on this machine keep theirs).
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

work=$(mktemp -d)
port=$(free_port)
# The agent registers its link scheme at start: keep that in the test's folder.
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
trap '[ -n "$agent" ] && kill $agent 2>/dev/null; rm -rf "$work"' EXIT
agent=""

run "$program" --help >"$work/help.out" 2>&1; code=$?
[ $code -eq 0 ] || fail "--help exited $code"
# The help and the log name the system the program was built for: Windows runs under the emulator.
if [ -n "$emulator" ]; then
  system=Windows
  port_help="puerto local de la ventana (por defecto 47830 + sesión de Windows)"
  config_help="archivo de configuración (por defecto %AppData%\\Velotrand\\agent.json)"
else
  system=Linux
  port_help="puerto local de la ventana (por defecto 47830 + \$XDG_SESSION_ID cuando es un número de 1 a 999; si no, 47831)"
  config_help="archivo de configuración (por defecto \$XDG_CONFIG_HOME/Velotrand/agent.json; sin \$XDG_CONFIG_HOME, ~/.config/Velotrand/agent.json)"
fi
for text in "-port" "$port_help" \
            "-background" "arrancar sin mostrar la ventana (solo el ícono)" \
            "-no-browser" "igual que --background (compatibilidad con 0.1)" \
            "-config" "$config_help"; do
  grep -qF -- "$text" "$work/help.out" || fail "help lacks: $text"
done

run "$program" --nonsense >"$work/bad.out" 2>&1; code=$?
[ $code -eq 2 ] || fail "an unknown option exited $code"
grep -qF -- "-port" "$work/bad.out" || fail "the error does not list the options"

dir="$work/otra carpeta"
mkdir -p "$dir"
printf '{"settings": {"key_delay_ms": "5000"}}' >"$dir/agent.json"
config="$dir/agent.json"
[ -n "$emulator" ] && config=$(winepath -w "$config" 2>/dev/null)
if [ -n "$emulator" ]; then
  "$emulator" "$program" --background --port $port --config "$config" >"$work/run.out" 2>&1 &
else
  "$program" --background --port $port --config "$config" >"$work/run.out" 2>&1 &
fi
agent=$!
for _ in $(seq 1 100); do
  grep -q "Velotrand para $system" "$dir/agent.log" 2>/dev/null && break
  sleep 0.2
done
grep -q "Velotrand para $system 0.3.0 en http://127.0.0.1:$port/" "$dir/agent.log" || fail "no start line in agent.log"
grep -qvE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' "$dir/agent.log" && fail "a malformed log line"
[ -f "$dir/agent.json.danado" ] || fail "the damaged agent.json was not moved aside"
if [ -z "$emulator" ]; then
  grep -q "x-scheme-handler/velotrand" "$XDG_DATA_HOME/applications/velotrand.desktop" \
    || fail "the velotrand: link scheme was not registered"
fi
[ -f "$dir/agent.json" ] && fail "the damaged agent.json is still in place"

# A second start on the same port hands its link over to the first and ends with 0, quietly.
run "$program" --background --port $port --config "$config" "velotrand://conectar?code=ABCD-2345" \
  >"$work/second.out" 2>&1; code=$?
[ $code -eq 0 ] || fail "a second start exited $code"
grep -q "no respondió" "$dir/agent.log" && fail "the running agent did not answer the hand-off"
grep -q "Enlace del panel recibido" "$dir/agent.log" || fail "the running agent did not take the link"
grep -q "\"port\":$port}" "$dir/ui.json" || fail "ui.json was not written"

# A start on another port with the same data folder hands over to the agent that works
# on it, and ends with 0: one agent per folder, whatever its port or session.
run "$program" --background --port "$(free_port)" --config "$config" >"$work/other-port.out" 2>&1; code=$?
[ $code -eq 0 ] || fail "a start on another port with the same folder exited $code"
[ "$(grep -c "Velotrand para $system" "$dir/agent.log")" -eq 1 ] || fail "a second agent started on the same folder"

# The page is served to the right key only.
if [ -z "$emulator" ]; then
  key=$(sed -n 's/.*"key":"\([0-9a-f]*\)".*/\1/p' "$dir/ui.json")
  page=$(exec 3<>/dev/tcp/127.0.0.1/$port; printf 'GET /?k=%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$key" "$port" >&3; cat <&3)
  grep -q "Velotrand · esta PC" <<<"$page" || fail "the page was not served with the right key"
fi

# A port held by another program: the warning is logged and the start ends with 1.
if [ -z "$emulator" ]; then
  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(20)' "$work/busy.port" &
  squatter=$!
  for _ in $(seq 1 50); do [ -s "$work/busy.port" ] && break; sleep 0.1; done
  busy=$(cat "$work/busy.port")
  other="$work/otro"
  mkdir -p "$other"
  timeout 15 "$program" --background --port "$busy" --config "$other/agent.json" >"$work/busy.out" 2>&1; code=$?
  kill $squatter 2>/dev/null
  [ $code -eq 1 ] || fail "a busy port exited $code"
  grep -q "Velotrand no pudo abrir su puerto local 127.0.0.1:$busy: " "$other/agent.log" || fail "no port warning logged"
  grep -q "Otro programa puede estar usándolo." "$work/busy.out" || fail "the warning was not shown"
fi

# A folder held by an agent that does not answer: the warning is shown and logged, and the start ends with 1.
if [ -z "$emulator" ]; then
  held="$work/tomada"
  mkdir -p "$held"
  flock "$held" sleep 20 &
  holder=$!
  until ! flock -n "$held" true; do sleep 0.05; done
  timeout 15 "$program" --background --port "$(free_port)" --config "$held/agent.json" >"$work/held.out" 2>&1; code=$?
  kill $holder 2>/dev/null
  [ $code -eq 1 ] || fail "a held folder exited $code"
  grep -q "Otra Velotrand ya trabaja con la carpeta de datos $held, " "$held/agent.log" || fail "no folder warning logged"
  grep -q "dos a la vez escribirían dos veces cada escaneo" "$work/held.out" || fail "the folder warning was not shown"
fi

if [ -z "$emulator" ]; then
  grep -q "Velotrand no pudo abrir su puerto local 127.0.0.1:$busy: el puerto ya está en uso\." "$other/agent.log" \
    || fail "the busy port's reason is not in Spanish, once"
  [ "$(grep -o "127.0.0.1:$busy" "$work/busy.out" | wc -l)" -eq 1 ] || fail "the warning names the address more than once"
  kill -TERM $agent
  wait $agent; code=$?
  [ $code -eq 0 ] || fail "SIGTERM ended the agent with $code"
else
  # --quit, as an installer asks it: the running agent ends with 0, and so does the asking start.
  run "$program" --quit --config "$config" >"$work/quit.out" 2>&1; code=$?
  [ $code -eq 0 ] || { cat "$work/quit.out"; fail "--quit exited $code"; }
  wait $agent; code=$?
  [ $code -eq 0 ] || fail "the agent asked to quit ended with $code"
  grep -q "a pedido de otro arranque" "$dir/agent.log" || fail "the quit is not in agent.log"
fi
agent=""
if [ -z "$emulator" ]; then
  "$program" --background --port $port --config "$config" >"$work/run2.out" 2>&1 &
  agent=$!
  for _ in $(seq 1 100); do
    [ "$(grep -c "Velotrand para $system" "$dir/agent.log")" -ge 2 ] && break
    sleep 0.1
  done
  "$program" --quit --config "$config" >"$work/quit.out" 2>&1; code=$?
  [ $code -eq 0 ] || { cat "$work/quit.out"; fail "--quit exited $code"; }
  grep -q "Velotrand se cerró." "$work/quit.out" || { cat "$work/quit.out" "$dir/agent.log"; fail "--quit did not say that the agent quit"; }
  wait $agent; code=$?
  [ $code -eq 0 ] || fail "the agent asked to quit ended with $code"
  agent=""
fi
run "$program" --quit --config "$config" >"$work/quit-again.out" 2>&1; code=$?
[ $code -eq 0 ] || fail "--quit without a running agent exited $code"
grep -q "No hay ninguna Velotrand abierta." "$work/quit-again.out" || fail "--quit did not say that none runs"

# --report, as support asks a shop to run it: the report goes to the file named, or
# inside the folder named under its own name; a place it cannot go is told, with 1.
win_path() { if [ -n "$emulator" ]; then winepath -w "$1" 2>/dev/null; else echo "$1"; fi; }
run "$program" --report "$(win_path "$work/informe.zip")" --config "$config" >"$work/report.out" 2>&1; code=$?
[ $code -eq 0 ] || { cat "$work/report.out"; fail "--report exited $code"; }
grep -qF "Se guardó el informe: " "$work/report.out" || fail "--report did not say where the report went"
python3 -m zipfile -t "$work/informe.zip" >/dev/null || fail "the report is no valid zip"
python3 -m zipfile -l "$work/informe.zip" | grep -q "agent.log" || fail "the report lacks agent.log"
run "$program" --report "$(win_path "$work")" --config "$config" >"$work/report-folder.out" 2>&1; code=$?
[ $code -eq 0 ] || { cat "$work/report-folder.out"; fail "--report into a folder exited $code"; }
ls "$work"/velotrand-informe-*.zip >/dev/null 2>&1 || fail "--report into a folder did not use the report's own name"
run "$program" --report "$(win_path "$work/falta/informe.zip")" --config "$config" >"$work/report-bad.out" 2>&1
code=$?
[ $code -eq 1 ] || fail "--report into a missing folder exited $code"
grep -qF "No se pudo guardar el informe: " "$work/report-bad.out" || fail "--report did not say why it failed"

crashdir="$work/crash"
target="$crashdir"
[ -n "$emulator" ] && target=$(winepath -w "$crashdir" 2>/dev/null)
run "$probe" "$target" >"$work/crash.out" 2>&1
grep -q "antes del fallo" "$crashdir/agent.log" || fail "the probe's log line is missing"
grep -q "fallo de prueba" "$crashdir/agent.log" || { cat "$work/crash.out"; fail "the crash message did not reach agent.log"; }
echo "program start: all checks passed"
