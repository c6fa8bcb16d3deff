#!/usr/bin/env bash
# The page's cost of a state poll with 1000 scans, in Chromium against the real
# agent (the browser tests' build in build/e2e): prints a table of script time
# and bytes per poll, for an unchanged report and for a whole one.
set -euo pipefail
cd "$(dirname "$0")/.."
tests/e2e/run --build-only >/dev/null
cd tests/e2e
node --test --test-reporter=spec ../../bench/page_poll.test.mjs
