#!/usr/bin/env bash
# Coloured pretty output of the same ~5 MB JSON document: the `vorn` program
# (`vorn file.json` on a forced truecolor terminal, output to a file) and
# Python's `Console.print_json` of the file's text, side by side with
# `jq -C .`, with wall time, CPU time (user + system) and peak memory of each;
# then the peak memory of `vorn` on the same records on one line of about
# 50 MB, against the interpreter's own start; then the engine benchmarks
# (parse, dump, print) when a benchmark build is present.
#
# Usage: bench/json_compare.sh [BUILD_DIR]   (default: build; the Python module
# is taken from python/, as the tests do). `vorn` is the command a user runs:
# BUILD_DIR/vorn, the native program, when it is built, else the python/vorn
# script (bench/vorn_command.py). RUNS=N sets the runs per command
# (best time is kept); BIG=0 skips the 50 MB document. The result lines read
#   json: ours X s, peer Y s, ratio Z            (wall time, vorn and jq)
#   json cpu: ours X s, peer Y s, ratio Z        (CPU time, vorn and jq)
#   print_json: ours X s, peer Y s, ratio Z      (wall time, Python and jq)
#   print_json cpu: ours X s, peer Y s, ratio Z  (CPU time, Python and jq)
#   json peak: ours X MiB (vorn), Y MiB (print_json), peer Z MiB
#   json 50 MB peak: ours X MiB, Nx the document above the start (S MiB)
# with Z the peer's figure over ours (above 1: ours is faster).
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

# Runs "$@" RUNS times with output to a file; prints "<best wall s> <best CPU s>
# <peak KiB>" (CPU: user + system).
measure() {
  local best="" cpu="" peak=""
  for _ in $(seq "$RUNS"); do
    "$TIME" -f '%e %U %S %M' -o "$WORK/time" "$@" > "$WORK/out" 2> /dev/null || true
    read -r secs user sys kib < <(tail -n 1 "$WORK/time")
    local used
    used=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    if [ -z "$cpu" ] || awk -v a="$used" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$used; fi
    if [ -z "$peak" ] || [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  echo "$best $cpu $peak"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio_of() { awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "n/a" }'; }
row() {
  printf '%-32s %7s s %7s s CPU %8s MiB  (%s bytes out)\n' "$1" "$2" "$3" "$(mib "$4")" "$(stat -c %s "$WORK/out")"
}

# A 100-column truecolor terminal forced, the module from python/.
ENV=(env PYTHONPATH="$PWD/python" COLORTERM=truecolor TERM=xterm-256color COLUMNS=100)
mapfile -t VORN < <("$PYTHON" bench/vorn_command.py "$BUILD_DIR")
echo "ours: ${VORN[*]}"
OURS=("${ENV[@]}" "${VORN[@]}" --force-terminal)
# Console.print_json of the file's text on the same console.
PRINT_JSON=("${ENV[@]}" "$PYTHON" -c '
import sys
from pyvorn._native import Console
text = open(sys.argv[1], encoding="utf-8").read()
Console(file=sys.stdout, force_terminal=True, color_system="truecolor", width=100).print_json(text)
')

echo
echo "== coloured pretty output to a file, best of $RUNS runs (wall time, CPU time, peak RSS)"
read -r ours_s ours_cpu ours_kib < <(measure "${OURS[@]}" "$DOC")
row "vorn file.json" "$ours_s" "$ours_cpu" "$ours_kib"
read -r py_s py_cpu py_kib < <(measure "${PRINT_JSON[@]}" "$DOC")
row "Console.print_json(text)" "$py_s" "$py_cpu" "$py_kib"
peer_s="n/a" peer_cpu="n/a" peer_kib=0
if [ -x "$JQ" ]; then
  read -r peer_s peer_cpu peer_kib < <(measure "$JQ" -C . "$DOC")
  row "jq -C ." "$peer_s" "$peer_cpu" "$peer_kib"
else
  echo "jq is not installed at $JQ; the peer is skipped"
fi

# The same records on one line of about 50 MB: the peak of `vorn` against
# the program's own start (`vorn --version`).
big_line=""
if [ "${BIG:-1}" != "0" ]; then
  BIGDOC="$WORK/big.json"
  "$PYTHON" -c '
import sys
inner = open(sys.argv[1], encoding="utf-8").read().strip()[1:-1]
copies = -(-(50 << 20) // (len(inner.encode()) + 2))
open(sys.argv[2], "w", encoding="utf-8").write("[" + ", ".join([inner] * copies) + "]")
' "$DOC" "$BIGDOC"
  big_bytes=$(stat -c %s "$BIGDOC")
  read -r _ _ start_kib < <(RUNS=1 measure "${ENV[@]}" "${VORN[@]}" --version)
  read -r big_s big_cpu big_kib < <(RUNS=1 measure "${OURS[@]}" "$BIGDOC")
  echo
  echo "== one line of $big_bytes bytes: vorn $big_s s ($big_cpu s CPU), peak $(mib "$big_kib") MiB;" \
    "the start $(mib "$start_kib") MiB"
  over=$(awk -v p="$big_kib" -v s="$start_kib" -v b="$big_bytes" 'BEGIN { printf "%.1f", (p - s) * 1024 / b }')
  big_line="json 50 MB peak: ours $(mib "$big_kib") MiB, ${over}x the document above the start ($(mib "$start_kib") MiB)"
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
echo "json: ours $ours_s s, peer $peer_s s, ratio $(ratio_of "$peer_s" "$ours_s")"
echo "json cpu: ours $ours_cpu s, peer $peer_cpu s, ratio $(ratio_of "$peer_cpu" "$ours_cpu")"
echo "print_json: ours $py_s s, peer $peer_s s, ratio $(ratio_of "$peer_s" "$py_s")"
echo "print_json cpu: ours $py_cpu s, peer $peer_cpu s, ratio $(ratio_of "$peer_cpu" "$py_cpu")"
echo "json peak: ours $(mib "$ours_kib") MiB (vorn), $(mib "$py_kib") MiB (print_json), peer $(mib "$peer_kib") MiB"
if [ -n "$big_line" ]; then echo "$big_line"; fi
