#!/usr/bin/env bash
# Resident memory of the real agent around a flood of scans: a paired agent with
# one linked phone on the stand-in cloud, then `wrk` sends scans to the cloud as
# fast as it takes them for SCAN_FLOOD_SECONDS (default 5). Prints the agent's
# resident memory before, at its peak, and 5 s after the flood. AGENT=path measures another build of the agent against the
# same cloud. Needs wrk (scripts/bootstrap installs it for `make bench`).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/bench-agent
seconds=${SCAN_FLOOD_SECONDS:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target velotrand velotrand-devcloud >/dev/null
agent=${AGENT:-$build/src/app/velotrand-agent}

wait_for_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  echo "timed out waiting for $1" >&2
  return 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
json_field() { python3 -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }
rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

"$build/tools/devcloud/velotrand-devcloud" --listen 127.0.0.1:0 --port-file "$work/cloud.port" \
  >/dev/null 2>"$work/devcloud.log" &
pids+=($!)
wait_for_file "$work/cloud.port"
cloud="http://127.0.0.1:$(cat "$work/cloud.port")"
code=$(curl -sf -X POST -H 'Content-Type: application/json' -d '{}' "$cloud/dev/connection-codes" | json_field display)

agent_port=$(free_port)
mkdir -p "$work/data"
xvfb-run -a "$agent" -config "$work/data/agent.json" -port "$agent_port" -background >/dev/null 2>&1 &
pids+=($!)
wait_for_file "$work/data/ui.json"
sleep 0.5
agent_pid=$(json_field pid <"$work/data/ui.json")
pids+=("$agent_pid")
key=$(json_field key <"$work/data/ui.json")
base="http://127.0.0.1:$agent_port"
token=$(curl -sf "$base/?k=$key" | sed -n 's/.*name="agent-token" content="\([0-9a-f]*\)".*/\1/p')
api() { curl -sf -X POST -H "X-Agent-Token: $token" -H 'Content-Type: application/json' -d "${2:-{\}}" "$base/api/$1"; }
api pair "{\"BaseURL\":\"$cloud\",\"Code\":\"$code\",\"Name\":\"Banco de pruebas\"}" >/dev/null
link=$(api link-code | json_field code)
phone=$(curl -sf -X POST -H 'Content-Type: application/json' -d "{\"code\":\"$link\",\"name\":\"Lector\"}" \
  "$cloud/dev/phones/link" | json_field phone_id)
sleep 2  # the live stream follows the new phone

cat >"$work/scan.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"phone_id":"$phone","value":"7791234567890","session_name":"Inventario"}'
LUA
before=$(rss_mib "$agent_pid")
peak=$before
wrk -t2 -c8 -d"${seconds}s" -s "$work/scan.lua" "$cloud/dev/scans" >"$work/wrk.txt" &
flood=$!
# Resident memory every 0.1 s, during the flood and the 5 s after it.
track_peak() {
  while "$@"; do
    peak=$(python3 -c "print(max($peak, $(rss_mib "$agent_pid")))")
    sleep 0.1
  done
}
track_peak kill -0 $flood
sent=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$work/wrk.txt")
until_time=$((SECONDS + ${SCAN_FLOOD_SETTLE:-5}))
settling() { [ $SECONDS -lt $until_time ]; }
track_peak settling
after=$(rss_mib "$agent_pid")
echo "scans sent: $sent in ${seconds} s"
echo "agent resident memory (MiB): before $before, peak $peak, 5 s after $after"
