#!/usr/bin/env bash
# Compares the built-in grammar highlighter with Pygments and bat on the same
# generated 10,000-line Python file. Run by hand; needs a benchmark build
# (-DVORN_BUILD_BENCH=ON) and, for the comparison, Debian's python3-pygments and
# bat (apt-get install python3-pygments bat; not part of the set-up).
#
#   bench/highlight_compare.sh [build-dir] [lines]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
LINES="${2:-10000}"
BENCH="$BUILD_DIR/grammar_bench"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SAMPLE="$WORK/sample.py"
python3 bench/gen_python_sample.py "$LINES" > "$SAMPLE"

# Wall-clock seconds of a command, best of three.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

echo "file: $LINES lines of Python"
if [ -x "$BENCH" ]; then
  if [ "$LINES" = 10000 ]; then
    "$BENCH" --benchmark_filter='BM_HighlightPython10k|BM_TokenizePython10k' --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(mean|median)|^Benchmark' || true
  else
    echo "(the benchmark binary always uses its own 10,000-line text)"
  fi
else
  echo "no $BENCH: configure with -DVORN_BUILD_BENCH=ON and build target grammar_bench"
fi

if /usr/bin/python3 -c 'import pygments' 2>/dev/null; then
  t=$(best_of_three /usr/bin/python3 -c '
import sys
from pygments import highlight
from pygments.lexers import PythonLexer
from pygments.formatters import TerminalTrueColorFormatter
sys.stdout.write(highlight(open(sys.argv[1]).read(), PythonLexer(), TerminalTrueColorFormatter(style="monokai")))
' "$SAMPLE")
  echo "pygments (TerminalTrueColorFormatter): ${t}s"
else
  echo "pygments: not installed (apt-get install python3-pygments)"
fi

BAT=$(command -v batcat || command -v bat || true)
if [ -n "$BAT" ]; then
  t=$(best_of_three "$BAT" --color=always --style=plain --paging=never --theme=base16 -l python "$SAMPLE")
  echo "bat: ${t}s"
else
  echo "bat: not installed (apt-get install bat)"
fi
