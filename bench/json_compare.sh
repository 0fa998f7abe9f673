#!/usr/bin/env bash
# Coloured pretty output of the same ~5 MB JSON document: the `vorn` program
# (`vorn file.json` on a forced truecolor terminal, output to a file) side by
# side with `jq -C .`, with wall time and peak memory of both; then the engine
# benchmarks (parse, dump, print) when a benchmark build is present.
#
# Usage: bench/json_compare.sh [BUILD_DIR]   (default: build; the Python module
# is taken from python/, as the tests do). RUNS=N sets the runs per command
# (best time is kept). The last line reads
#   json: ours X s, peer Y s, ratio Z
# with Z the peer's time over ours (above 1: ours is faster).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/json_bench"
PYTHON=/usr/bin/python3
JQ=/usr/bin/jq
TIME=/usr/bin/time
RUNS="${RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DOC="$WORK/document.json"

# The document: the engine benchmark's, else the same shape from Python.
if [ -x "$BENCH" ]; then
  VORN_JSON_BENCH_OUT="$DOC" "$BENCH" --benchmark_filter='BM_JsonParse$' --benchmark_min_time=0.01 > /dev/null 2>&1
fi
if [ ! -s "$DOC" ]; then
  "$PYTHON" - "$DOC" <<'EOF'
import json, random, sys
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "\u00e9t\u00e9", "\u65e5\u672c", "tab\there", 'quote"d', "line\nbreak", "\U0001F600"]
records, size, i = [], 0, 0
while size < 5 << 20:
    r = {"id": i, "name": " ".join(random.choice(words) for _ in range(3)),
         "score": random.randrange(1000000) / 997.0, "ratio": random.randrange(1000) * 1e-7,
         "active": random.random() < 0.5, "parent": None,
         "tags": ["t%d" % random.randrange(100) for _ in range(random.randrange(5))],
         "pos": {"x": random.randrange(4096), "y": random.randrange(4096) - 2048, "deep": [[1, 2], {"k": [3.5, -0.25]}]}}
    s = json.dumps(r, ensure_ascii=False)
    records.append(s)
    size += len(s.encode()) + 2
    i += 1
open(sys.argv[1], "w", encoding="utf-8").write("[" + ", ".join(records) + "]")
EOF
fi
echo "document: $(stat -c %s "$DOC") bytes"

# Runs "$@" RUNS times with output to a file; prints "<best seconds> <peak KiB>".
measure() {
  local best="" peak=""
  for _ in $(seq "$RUNS"); do
    "$TIME" -f '%e %M' -o "$WORK/time" "$@" > "$WORK/out" 2> /dev/null || true
    read -r secs kib < <(tail -n 1 "$WORK/time")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    if [ -z "$peak" ] || [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  echo "$best $peak"
}

# The vorn program on the document: a 100-column truecolor terminal forced.
OURS=(env PYTHONPATH="$PWD/python" COLORTERM=truecolor TERM=xterm-256color COLUMNS=100
      "$PYTHON" -m pyvorn --force-terminal "$DOC")

echo
echo "== coloured pretty output to a file, best of $RUNS runs (wall time, peak RSS)"
read -r ours_s ours_kib < <(measure "${OURS[@]}")
ours_bytes=$(stat -c %s "$WORK/out")
printf '%-36s %8s s %8s MiB  (%s bytes out)\n' "vorn file.json (truecolor)" "$ours_s" \
  "$(awk -v k="$ours_kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$ours_bytes"
peer_s="n/a"
ratio="n/a"
if [ -x "$JQ" ]; then
  read -r peer_s peer_kib < <(measure "$JQ" -C . "$DOC")
  printf '%-36s %8s s %8s MiB  (%s bytes out)\n' "jq -C ." "$peer_s" \
    "$(awk -v k="$peer_kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$(stat -c %s "$WORK/out")"
  ratio=$(awk -v p="$peer_s" -v o="$ours_s" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "n/a" }')
else
  echo "jq is not installed at $JQ; the peer is skipped"
fi

if [ -x "$BENCH" ]; then
  echo
  echo "== engine (Google Benchmark): parse, dump, print to /dev/null"
  "$BENCH" --benchmark_filter='BM_JsonParse$|BM_JsonParseAndDump|BM_JsonPrint|BM_JsonReprint' \
    --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true 2> /dev/null | grep -E '_median' || true
else
  echo
  echo "(no $BENCH: configure with -DVORN_BUILD_BENCH=ON for the engine benchmarks)"
fi

echo
echo "json: ours $ours_s s, peer $peer_s s, ratio $ratio"
