#!/usr/bin/env bash
# Times reading and pretty-printing the same ~5 MB JSON document with the
# engine, with `python3 -m json.tool` and with jq (when installed).
#
# Usage: bench/json_compare.sh [BUILD_DIR]   (a build configured with
# -DVORN_BUILD_BENCH=ON; default: build). jq is not part of the project's
# set-up; install it by hand to include it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/json_bench"
if [ ! -x "$BENCH" ]; then
  echo "missing $BENCH: configure with -DVORN_BUILD_BENCH=ON and build target json_bench" >&2
  exit 1
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DOC="$WORK/document.json"
RUNS="${RUNS:-3}"

# Best wall time of RUNS runs of a command, in milliseconds.
best_ms() {
  local best=""
  for _ in $(seq "$RUNS"); do
    local start end ms
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

echo "== engine (parse, dump with indent of two spaces; Google Benchmark)"
VORN_JSON_BENCH_OUT="$DOC" "$BENCH" --benchmark_filter='BM_JsonParse$|BM_JsonParseAndDump' \
  --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true 2>/dev/null
echo "document: $(stat -c %s "$DOC") bytes"
echo
echo "== same document, best of $RUNS runs, wall time including process start"
printf '%-44s %8s ms\n' "python3 -m json.tool --indent 2" \
  "$(best_ms python3 -m json.tool --indent 2 --no-ensure-ascii "$DOC")"
printf '%-44s %8s ms\n' "python3 json.loads only" \
  "$(best_ms python3 -c 'import json,sys; json.loads(open(sys.argv[1],encoding="utf-8").read())' "$DOC")"
if command -v jq > /dev/null; then
  printf '%-44s %8s ms\n' "jq ." "$(best_ms jq . "$DOC")"
else
  echo "jq not installed; skipped"
fi
