#!/usr/bin/env bash
# Typing speed and scan-to-Enter time on X11, on a virtual display of its own, under the US
# and the Spanish keyboard layouts. BENCH=path measures another build of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BENCH:-build/linux/bench/velotrand_bench}
for layout in us es; do
  echo "== keyboard layout: $layout"
  xvfb-run -a sh -c "setxkbmap -layout $layout && '$bench' --benchmark_filter=X11"
done
