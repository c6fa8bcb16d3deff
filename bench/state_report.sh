#!/usr/bin/env bash
# The state report under load: a paired agent holding 1000 events against the
# stand-in cloud, and nginx serving the very same bytes from a file, each
# measured with `wrk -t2 -c10 -d10s` in one run. Prints requests per second,
# p50 and p99 latency and their ratios, the same for a page whose report did
# not change (If-None-Match), and the agent's resident memory before the load,
# at its peak and five seconds after. Needs wrk and nginx (scripts/bootstrap
# installs them for `make bench`).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/bench-agent
duration=${STATE_BENCH_SECONDS:-10}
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

wait_for_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  echo "timed out waiting for $1" >&2
  return 1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The stand-in cloud and a connection code from it.
"$build/tools/devcloud/velotrand-devcloud" --listen 127.0.0.1:0 --port-file "$work/cloud.port" \
  >/dev/null 2>"$work/devcloud.log" &
pids+=($!)
wait_for_file "$work/cloud.port"
cloud="http://127.0.0.1:$(cat "$work/cloud.port")"
code=$(curl -sf -X POST -H 'Content-Type: application/json' -d '{}' "$cloud/dev/connection-codes" |
  sed -n 's/.*"display":"\([^"]*\)".*/\1/p')

# 1000 events of the usual size in the history the agent loads at start.
python3 - "$work/history.jsonl" <<'PY'
import json, sys
with open(sys.argv[1], "w") as out:
    for i in range(1000):
        out.write(json.dumps({
            "at": "2026-12-01T%02d:%02d:%02dZ" % (8 + i // 3600, i // 60 % 60, i % 60),
            "value": "779%010d" % i, "from": "Zebra de caja", "device_id": "ph_0123456789abcdef",
            "session": "Inventario de diciembre", "session_id": "se_0123456789abcdef", "outcome": "typed",
            "window": "Inventario.xlsx - Excel", "detail": ""}, separators=(",", ":")) + "\n")
PY

agent_port=$(free_port)
mkdir -p "$work/data"
cp "$work/history.jsonl" "$work/data/history.jsonl"
xvfb-run -a "$build/src/app/velotrand-agent" -config "$work/data/agent.json" -port "$agent_port" -background \
  >/dev/null 2>&1 &
pids+=($!)
wait_for_file "$work/data/ui.json"
sleep 0.5
agent_pid=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$work/data/ui.json")
pids+=("$agent_pid")
key=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["key"])' "$work/data/ui.json")
base="http://127.0.0.1:$agent_port"
token=$(curl -sf "$base/?k=$key" | sed -n 's/.*name="agent-token" content="\([0-9a-f]*\)".*/\1/p')
curl -sf -X POST -H "X-Agent-Token: $token" -H 'Content-Type: application/json' \
  -d "{\"BaseURL\":\"$cloud\",\"Code\":\"$code\",\"Name\":\"Banco de pruebas\"}" "$base/api/pair" >/dev/null
mkdir -p "$work/www"
curl -sf -D "$work/head.txt" -H "X-Agent-Token: $token" "$base/api/state" >"$work/www/state.json"
etag=$(sed -n 's/^ETag: *\(.*\)\r$/\1/ip' "$work/head.txt")
echo "state report: $(wc -c <"$work/www/state.json") bytes, $(grep -o '"outcome"' "$work/www/state.json" | wc -l) events"

nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /api/state { default_type application/json; try_files /state.json =404; }
  }
}
CONF
# Started as root, nginx's workers run as another user: they must reach the file.
chmod 755 "$work" "$work/www"
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
sleep 0.5
# The comparison holds only when nginx sends the very bytes the agent sent.
if ! curl -sf "http://127.0.0.1:$nginx_port/api/state" | cmp -s - "$work/www/state.json"; then
  echo "nginx does not serve the state report's bytes (see $work/nginx-error.log):" >&2
  tail -n 3 "$work/nginx-error.log" >&2
  exit 1
fi

rss_kib() { sed -n 's/^VmRSS:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$agent_pid/status"; }

# Runs wrk; prints "requests-per-second p50-ms p99-ms".
measure() {
  wrk -t2 -c10 -d"${duration}s" --latency "$@" >"$work/wrk.txt"
  python3 - "$work/wrk.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
def ms(label):
    m = re.search(r"^\s*%s\s+([\d.]+)(us|ms|s)\s*$" % label, text, re.M)
    value, unit = float(m.group(1)), m.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value
rps = float(re.search(r"Requests/sec:\s*([\d.]+)", text).group(1))
print("%.0f %.2f %.2f" % (rps, ms("50%"), ms("99%")))
PY
}

before=$(rss_kib)
peak=$before
(while kill -0 "$agent_pid" 2>/dev/null; do rss_kib; sleep 0.2; done >"$work/rss.txt") &
sampler=$!
read -r agent_rps agent_p50 agent_p99 < <(measure -H "X-Agent-Token: $token" "$base/api/state")
read -r same_rps same_p50 same_p99 < <(measure -H "X-Agent-Token: $token" -H "If-None-Match: $etag" "$base/api/state")
kill "$sampler" 2>/dev/null || true
peak=$(sort -n "$work/rss.txt" | tail -n 1)
sleep 5
after=$(rss_kib)
read -r nginx_rps nginx_p50 nginx_p99 < <(measure "http://127.0.0.1:$nginx_port/api/state")
threads=$(ls "/proc/$agent_pid/task" | wc -l)

printf '\n| figure | agent | nginx | ratio |\n|---|---|---|---|\n'
printf '| state reports per second | %s | %s | %.3f |\n' "$agent_rps" "$nginx_rps" "$(echo "$agent_rps / $nginx_rps" | bc -l)"
printf '| latency p50 | %s ms | %s ms | %.1f× |\n' "$agent_p50" "$nginx_p50" "$(echo "$agent_p50 / $nginx_p50" | bc -l)"
printf '| latency p99 | %s ms | %s ms | %.1f× |\n' "$agent_p99" "$nginx_p99" "$(echo "$agent_p99 / $nginx_p99" | bc -l)"
printf '| unchanged report (304) per second | %s | | |\n' "$same_rps"
printf '| unchanged report p50 / p99 | %s / %s ms | | |\n' "$same_p50" "$same_p99"
printf '\nagent resident memory: %.1f MiB before, %.1f MiB at the peak, %.1f MiB 5 s after; %s threads\n' \
  "$(echo "$before / 1024" | bc -l)" "$(echo "$peak / 1024" | bc -l)" "$(echo "$after / 1024" | bc -l)" "$threads"
