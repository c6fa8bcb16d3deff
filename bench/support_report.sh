#!/usr/bin/env bash
# What the support report costs at its largest: a data folder with 1000 scans of
# 200-character values in history.jsonl and 3 MiB in each of agent.log and
# agent.log.1, reported with `--report` five times. Prints the median wall time,
# the largest resident memory of the run and the zip's size. AGENT=path measures
# another build of the agent.
set -euo pipefail
cd "$(dirname "$0")/.."
agent=${AGENT:-build/linux/src/app/velotrand-agent}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF_PY'
import json, sys
folder = sys.argv[1]
with open(f"{folder}/history.jsonl", "w") as f:
    for i in range(1000):
        event = {"at": f"2026-12-16T10:{i // 60 % 60:02d}:{i % 60:02d}-03:00", "value": f"{i:06d}" + "x" * 194,
                 "from": "Caja", "session": "Inventario", "outcome": "typed"}
        f.write(json.dumps(event) + "\n")
line = "2026/12/16 10:00:00 Escaneo escrito en «Sin título: Bloc de notas» desde Caja\n"
for name in ("agent.log", "agent.log.1"):
    with open(f"{folder}/{name}", "w") as f:
        f.write(line * (3 * 1024 * 1024 // len(line)))
EOF_PY

times=()
peak=0
for i in 1 2 3 4 5; do
  rm -f "$work/informe.zip"
  /usr/bin/time -f "%e %M" -o "$work/time" "$agent" --config "$work/agent.json" --report "$work/informe.zip" >/dev/null 2>&1
  read -r seconds kib <"$work/time"
  times+=("$seconds")
  ((kib > peak)) && peak=$kib
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "support report: median $median s over 5 runs, peak resident $((peak / 1024)) MiB, zip $(($(stat -c %s "$work/informe.zip") / 1024)) KiB"
